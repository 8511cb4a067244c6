#!/usr/bin/env bash
# Builds the Debian package of Dravik and prints its path:
# build-package/dravik_VERSION_ARCH.deb (DRAVIK_PACKAGE_DIR: another build
# directory). Install it with: sudo apt install ./build-package/dravik_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
build="${DRAVIK_PACKAGE_DIR:-$root/build-package}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIK_GUI=ON -DBUILD_TESTING=OFF >&2
cmake --build "$build" >&2
rm -f "$build"/dravik_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/dravik_*.deb
