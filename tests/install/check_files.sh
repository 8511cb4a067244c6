#!/usr/bin/env bash
# Compares the files of an installation, read from stdin one path a line
# relative to its prefix, with tests/install/files.txt; prints the
# difference and fails on any.
#   check_files.sh gui|core < paths
set -euo pipefail
[[ $# -eq 1 && ( "$1" == gui || "$1" == core ) ]] || { echo "usage: check_files.sh gui|core < paths" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

expected() {
  grep -v '^#' "$here/files.txt" | while read -r path kind; do
    if [[ -z "$kind" || "$1" == gui ]]; then echo "$path"; fi
  done
}
# Anything but the documents' own files, which change with the documents.
actual() { grep -Ev '^share/doc/dravik/docs/([^/]+/)*[^/]+\.(md|png)$'; }

if ! diff -u <(expected "$1" | sort) <(actual | sort) --label expected --label installed; then
  echo "check_files.sh: the installed files differ from tests/install/files.txt" >&2
  exit 1
fi
