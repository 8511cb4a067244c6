#!/usr/bin/env bash
# Builds the fuzz targets (clang, -DDRAVIK_FUZZ=ON, in build-fuzz) and runs them.
#
#   scripts/fuzz.sh NAME [SECONDS]   one target, 300 s by default
#   scripts/fuzz.sh --all [SECONDS]  every target, 30 s each by default,
#                                    DRAVIK_FUZZ_JOBS (default 4) at a time,
#                                    less those named in DRAVIK_FUZZ_SKIP
#   scripts/fuzz.sh --list           the targets' names
#
# New inputs go to build-fuzz/corpus/NAME (the seeds in fuzz/corpus/NAME, the
# project's own assembler sources for asm_file, and the dictionary
# fuzz/NAME.dict, where there is one, are only read); a finding is written to
# build-fuzz/findings/NAME-* and makes the script exit non-zero. Rerun one with build-fuzz/fuzz/fuzz_NAME FILE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRAVIK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
# The targets make and remove directory trees for every input: in memory
# where the host allows.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

targets() {
  sed -n 's/^set(FUZZ_[A-Z]*_TARGETS\(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt" | tr ' ' '\n' | sed '/^$/d'
}

usage() {
  sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

build_targets() {
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_COMPILER=clang++-14 -DDRAVIK_FUZZ=ON -DDRAVIK_GUI=OFF >/dev/null
  fi
  cmake --build "$build" -j "${DRAVIK_FUZZ_BUILD_JOBS:-8}" >/dev/null
}

# Runs one target for the given seconds; its output goes to a log.
run_target() {
  local name="$1" seconds="$2"
  local corpus="$build/corpus/$name" findings="$build/findings"
  mkdir -p "$corpus" "$findings"
  local seeds=()
  [[ -d "$root/fuzz/corpus/$name" ]] && seeds=("$root/fuzz/corpus/$name")
  # The file assembler starts from the project's own sources, read where they live.
  [[ "$name" == asm_file ]] && seeds+=("$root/bench" "$root/tests/cli/data" "$root/firmware")
  local dict=()
  [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" \
       >"$build/fuzz-$name.log" 2>&1; then
    echo "$name: no finding in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz-$name.log" | grep -o '[0-9]*$') inputs)"
  else
    echo "$name: FINDING, see $build/fuzz-$name.log and $findings/$name-*"
    tail -n 40 "$build/fuzz-$name.log"
    return 1
  fi
}

[[ $# -ge 1 ]] || usage
case "$1" in
  --list) targets ;;
  --all)
    seconds="${2:-30}"
    build_targets
    export -f run_target
    export build root
    targets | grep -vxF -f <(tr ' ' '\n' <<<"${DRAVIK_FUZZ_SKIP:-}" | sed '/^$/d') |
      xargs -P "${DRAVIK_FUZZ_JOBS:-4}" -I{} bash -c 'run_target "$1" "$2"' _ {} "$seconds"
    ;;
  -*) usage ;;
  *)
    targets | grep -qx "$1" || { echo "no fuzz target $1 (scripts/fuzz.sh --list)" >&2; exit 2; }
    build_targets
    run_target "$1" "${2:-300}"
    ;;
esac
