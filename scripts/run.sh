#!/usr/bin/env bash
# Builds everything and starts the emulator in a machine directory.
#
#   scripts/run.sh       the demo machine in <repo>/machine, made on first use
#   scripts/run.sh DIR   a machine directory of your own
#
# The emulator reads its files by bare name from the current directory and
# writes ram0.bin and register.bin into the directory of the program it was
# started as. So it runs in the machine directory through the link "dravik"
# there, and the machine's memory stays in that directory. What goes into
# the directory: scripts/machine-dir.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ $# -gt 1 || "${1:-}" == -* ]]; then
  echo "usage: scripts/run.sh [DIR]" >&2
  exit 2
fi
if [[ $# -eq 1 && ! -d "$1" ]]; then
  echo "run.sh: no such directory: $1" >&2
  exit 1
fi

"$root/scripts/deps.sh"
build="${DRAVIK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIK_GUI=ON
cmake --build "$build"

if [[ $# -eq 1 ]]; then
  machine="$(cd "$1" && pwd)"
  "$root/scripts/machine-dir.sh" --own "$build" "$machine"
else
  machine="$root/machine"
  "$root/scripts/machine-dir.sh" --demo "$build" "$machine"
fi
cd "$machine"
exec "$machine/dravik"
