#!/usr/bin/env bash
# Makes or refreshes a machine directory for the emulator built in BUILD.
#
#   scripts/machine-dir.sh --demo BUILD DIR   the demo machine (made on first use)
#   scripts/machine-dir.sh --own BUILD DIR    a machine directory of the user's
#
# Files that the build makes (face.bmp, keys.bmp, charset.bin, and the demo
# firmware's rom0.bin and rom1.bin) are linked into DIR, so every run sees
# the current build. A file of those names, or a link that leads elsewhere
# than to a build's data/ or firmware/, is the user's and is never
# replaced. The link "dravik" leads to the emulator of BUILD; it is remade
# on every run, but a regular file of that name stops the script. The demo
# machine also gets, once, a dravik.ini and a disk directory disk0/ with a
# sample file; ram0.bin and register.bin are the emulator's own. In a
# directory of the user's only the links to the emulator, the pictures and
# the character set are added, where missing.
set -euo pipefail

usage() { echo "usage: scripts/machine-dir.sh --demo|--own BUILD DIR" >&2; exit 2; }
[[ $# -eq 3 && ( "$1" == --demo || "$1" == --own ) ]] || usage
kind="$1"
build="$(cd "$2" && pwd)"
[[ "$kind" == --demo ]] && mkdir -p "$3"
[[ -d "$3" ]] || { echo "machine-dir.sh: no such directory: $3" >&2; exit 1; }
machine="$(cd "$3" && pwd)"

# Whether DIR/NAME is a link that this script made: one to NAME in the data
# or firmware directory of a build, this one or an earlier one.
ours() {
  [[ -L "$machine/$1" ]] || return 1
  local target
  target="$(readlink "$machine/$1")"
  [[ "$target" == */data/"$1" || "$target" == */firmware/"$1" ]]
}

# Links DIR/NAME to the built file, unless DIR/NAME is the user's; a link
# of ours whose file the build no longer makes is removed.
link_built() {
  local name="$1" built="$2"
  if ours "$name"; then
    rm "$machine/$name"
  elif [[ -e "$machine/$name" || -L "$machine/$name" ]]; then
    return
  fi
  if [[ -e "$built" ]]; then ln -s "$built" "$machine/$name"; fi
}

# The first place where the build made NAME.
built_file() {
  local dir
  for dir in "$build/data" "$build/firmware"; do
    if [[ -e "$dir/$1" ]]; then echo "$dir/$1"; return; fi
  done
  echo "$build/data/$1"
}

# The sample configuration and disk, copied from the build (which takes
# them from data/machine/, as dravik --machine does for a new directory).
make_demo_files() {
  if [[ ! -e "$machine/dravik.ini" ]]; then cp "$build/data/dravik.ini" "$machine/dravik.ini"; fi
  if [[ ! -e "$machine/disk0" ]]; then cp -R "$build/data/disk0" "$machine/disk0"; fi
}

# The program's link is remade whatever build it led to before.
if [[ -L "$machine/dravik" ]]; then
  rm "$machine/dravik"
elif [[ -e "$machine/dravik" ]]; then
  echo "machine-dir.sh: $machine/dravik is not a link to the emulator; move it away first" >&2
  exit 1
fi
names=(face.bmp keys.bmp charset.bin)
if [[ "$kind" == --demo ]]; then
  make_demo_files
  names+=(rom0.bin rom1.bin)
fi
for name in "${names[@]}"; do link_built "$name" "$(built_file "$name")"; done
link_built dravik "$build/dravik"
