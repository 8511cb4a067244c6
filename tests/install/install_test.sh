#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed programs
# from there, far from the build and the sources.
#   install_test.sh BUILD gui|core
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: install_test.sh BUILD gui|core" >&2; exit 2; }
build="$1" kind="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d /tmp/dravik-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "install_test.sh: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . ! -type d | sed 's|^\./||') | "$here/check_files.sh" "$kind"

# dravik-cli runs the installed demo firmware and writes nothing there.
cd "$work"
screen="$("$prefix/bin/dravik-cli" run --machine "$prefix/share/dravik" --seconds 2 --lcd-chars)"
[[ "$screen" == "Dravik demo"* ]] || fail "the installed demo firmware shows: $screen"
[[ ! -e "$prefix/share/dravik/ram0.bin" ]] || fail "run wrote into share/dravik"

[[ "$kind" == gui ]] || exit 0
# The desktop entry, with the icon installed beside it, runs a command that
# makes the per-user machine on its first run.
for line in 'Exec=dravik --machine' 'Icon=dravik' 'Categories=Education;Emulator;'; do
  grep -qxF "$line" "$prefix/share/applications/dravik.desktop" || fail "the desktop entry lacks $line"
done
machine="$work/data/dravik/machine"
XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$prefix/bin/dravik" --machine >"$work/out.txt" 2>&1 &
dravik=$!
for _ in $(seq 300); do
  grep -q "made the machine directory" "$work/out.txt" && break
  kill -0 "$dravik" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$dravik" 2>/dev/null || true
wait "$dravik" || true
grep -q "made the machine directory $machine" "$work/out.txt" || fail "no word of the new machine: $(cat "$work/out.txt")"
for name in rom0.bin rom1.bin charset.bin face.bmp keys.bmp dravik.ini disk0/HELLO.TXT; do
  cmp -s "$prefix/share/dravik/$name" "$machine/$name" || fail "$name of the new machine is no copy of the installed one"
done
# Its memory is kept there, not beside the installed program.
[[ -e "$machine/ram0.bin" && ! -e "$prefix/bin/ram0.bin" ]] || fail "the machine's memory was not saved into $machine"
