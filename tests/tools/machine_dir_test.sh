#!/usr/bin/env bash
# Tests of scripts/machine-dir.sh on a stand-in build directory.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/machine-dir.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
mkdir -p "$build/data" "$build/firmware"
for f in data/face.bmp data/keys.bmp data/charset.bin firmware/rom0.bin dravik; do echo "$f" > "$build/$f"; done
cp -R "$(dirname "$script")/../data/machine/." "$build/data/"  # the sample configuration and disk, as the build copies them

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
links_to() { [[ -L "$1" && "$(readlink "$1")" == "$2" ]]; }
holds() { [[ -f "$1" && ! -L "$1" && "$(cat "$1")" == "$2" ]]; }
absent() { [[ ! -e "$1" && ! -L "$1" ]]; }

demo="$work/machine"
"$script" --demo "$build" "$demo"
check "demo: made with its exit status" test $? -eq 0
for f in face.bmp keys.bmp charset.bin; do check "demo: $f linked" links_to "$demo/$f" "$build/data/$f"; done
check "demo: rom0.bin linked from the firmware build" links_to "$demo/rom0.bin" "$build/firmware/rom0.bin"
check "demo: no link to a ROM image the build did not make" absent "$demo/rom1.bin"
check "demo: program link" links_to "$demo/dravik" "$build/dravik"
check "demo: configuration" holds "$demo/dravik.ini" $'[Settings]\nOscFreq=910\n\n[Fdd]\nPath=disk0'
check "demo: sample disk file" test "$(cat "$demo/disk0/HELLO.TXT")" == $'HELLO FROM THE DISK OF THE PLENIX.\r'

# The user's changes survive a second run; new build files appear, vanished ones go.
echo mine > "$demo/dravik.ini"
echo ram > "$demo/ram0.bin"
echo regs > "$demo/register.bin"
rm "$demo/rom0.bin" && echo "my rom" > "$demo/rom0.bin"
rm "$demo/disk0/HELLO.TXT" && echo data > "$demo/disk0/DATA.BAS"
ln -s "$work/my-face.bmp" "$demo/face.bmp.tmp" && rm "$demo/face.bmp" && mv "$demo/face.bmp.tmp" "$demo/face.bmp"
ln -sfn "$work/old-build/dravik" "$demo/dravik"
ln -sfn "$work/old-build/data/charset.bin" "$demo/charset.bin"
echo rom1 > "$build/firmware/rom1.bin"
rm "$build/data/keys.bmp"
"$script" --demo "$build" "$demo"
check "again: exit status" test $? -eq 0
check "again: configuration kept" holds "$demo/dravik.ini" mine
check "again: RAM image kept" holds "$demo/ram0.bin" ram
check "again: register image kept" holds "$demo/register.bin" regs
check "again: own ROM image kept" holds "$demo/rom0.bin" "my rom"
check "again: own link kept" links_to "$demo/face.bmp" "$work/my-face.bmp"
check "again: disk files kept" holds "$demo/disk0/DATA.BAS" data
check "again: deleted sample not brought back" absent "$demo/disk0/HELLO.TXT"
check "again: new ROM image linked" links_to "$demo/rom1.bin" "$build/firmware/rom1.bin"
check "again: link to a vanished file removed" absent "$demo/keys.bmp"
check "again: program link remade" links_to "$demo/dravik" "$build/dravik"
check "again: link into an earlier build remade" links_to "$demo/charset.bin" "$build/data/charset.bin"
echo keys > "$build/data/keys.bmp"

# A directory of the user's gets only the program and the missing pictures.
own="$work/own"
mkdir "$own"
echo "my face" > "$own/face.bmp"
"$script" --own "$build" "$own"
check "own: exit status" test $? -eq 0
check "own: own picture kept" holds "$own/face.bmp" "my face"
check "own: missing sprites linked" links_to "$own/keys.bmp" "$build/data/keys.bmp"
check "own: missing character set linked" links_to "$own/charset.bin" "$build/data/charset.bin"
check "own: program link" links_to "$own/dravik" "$build/dravik"
for f in rom0.bin rom1.bin dravik.ini disk0; do check "own: no $f added" absent "$own/$f"; done

# Refusals.
rm "$own/dravik" && echo "not a link" > "$own/dravik"
"$script" --own "$build" "$own" 2>/dev/null
check "a program file that is no link stops it" test $? -ne 0
check "and stays" holds "$own/dravik" "not a link"
"$script" --own "$build" "$work/missing" 2>/dev/null
check "own: a missing directory is refused" test $? -ne 0
check "own: and not made" absent "$work/missing"
"$script" "$build" "$own" 2>/dev/null
check "usage without a kind" test $? -eq 2

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
