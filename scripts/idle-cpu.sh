#!/usr/bin/env bash
# Measures the processor time the main window takes at 1 x while the machine
# idles: starts DRAVIK on MACHINE_DIR under its own Xvfb display, lets it
# boot for 10 s, then reads utime + stime from /proc over SECONDS (60 by
# default) and prints them as a share of one core.
#
#   scripts/idle-cpu.sh DRAVIK MACHINE_DIR [SECONDS] [DISPLAY_NUMBER]
#
# Make the machine directory first, e.g. scripts/machine-dir.sh --demo build m.
# Needs Xvfb (package xvfb). The display number is 77 by default; run two
# at once on two numbers to compare two builds in the same conditions.
set -euo pipefail

[[ $# -ge 2 && $# -le 4 ]] || { echo "usage: scripts/idle-cpu.sh DRAVIK MACHINE_DIR [SECONDS] [DISPLAY_NUMBER]" >&2; exit 2; }
dravik="$1" machine="$2" seconds="${3:-60}" display=":${4:-77}"
[[ -x "$dravik" ]] || { echo "idle-cpu.sh: not an executable: $dravik" >&2; exit 1; }
[[ -d "$machine" ]] || { echo "idle-cpu.sh: no such directory: $machine" >&2; exit 1; }
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "idle-cpu.sh: SECONDS is a whole number above 0" >&2; exit 2; }

Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT
sleep 2
DISPLAY="$display" "$dravik" --machine "$machine" >/dev/null 2>&1 &
app=$!
sleep 10

# Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
start_ticks=$(ticks)
start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(ticks)
end_time=$(date +%s.%N)
awk -v t="$((end_ticks - start_ticks))" -v hz="$(getconf CLK_TCK)" -v a="$start_time" -v b="$end_time" \
  'BEGIN { printf "%.2f %% of one core (%d clock ticks of processor time in %.1f s)\n", 100 * t / hz / (b - a), t, b - a }'
