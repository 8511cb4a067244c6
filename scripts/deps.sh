#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed.
# As root it installs what is missing; otherwise it prints the one
# apt-get line to run and fails.
# Usage: scripts/deps.sh [--no-gui]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev nlohmann-json3-dev
          libcli11-dev libinih-dev libpng-dev libgif-dev libpugixml-dev zlib1g-dev nettle-dev
          libedit-dev
          help2man dpkg-dev file         # the manual pages; the Debian package's dependencies (dpkg-shlibdeps, file)
          python3                        # the documentation's examples (tests/docs/)
          clang-14 libclang-rt-14-dev)  # the fuzz targets (scripts/fuzz.sh): libFuzzer and the sanitizers
if [[ "${1:-}" != "--no-gui" ]]; then
  packages+=(qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core fonts-liberation)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
