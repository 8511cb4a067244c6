#!/usr/bin/env bash
# Remakes the pictures in docs/screenshots/ from the demo firmware.
#
#   scripts/screenshots.sh [BUILD]     BUILD: the build directory (default build/)
#
# Runs the built dravik on a fresh demo machine under a virtual X server
# of its own, types at it and opens its windows with xdotool, and takes
# the pictures with ImageMagick's import. These tools are not needed to
# build or test the project, so they are not in scripts/deps.sh; install
# them with
#   apt-get install xvfb xdotool imagemagick
# DRAVIK_SCREENSHOT_DISPLAY chooses the X display number (default 61).
# Look at every picture before committing it: the firmware's cursor
# blinks, and the clock's seconds depend on the host's pace.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$root/docs/screenshots"
display=":${DRAVIK_SCREENSHOT_DISPLAY:-61}"

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
[[ -x "$build/dravik" ]] || { echo "screenshots.sh: no emulator in $build; build it first" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
dravik_pid=""
# Ends the process PID: as SIGTERM asks, or at once if a message box holds it.
end() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  [[ -n "$dravik_pid" ]] && end "$dravik_pid"
  [[ -n "$xvfb_pid" ]] && end "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY="$display"
# The user's settings stay out of it: a configuration of the run's own.
export XDG_CONFIG_HOME="$work/config" HOME="$work"
unset QT_SCALE_FACTOR QT_QPA_PLATFORM
Xvfb "$display" -screen 0 2400x1400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The window whose title is exactly NAME, once it shows.
window() {
  local id=""
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" && [[ -n "$id" ]] && break
    sleep 0.1
  done
  [[ -n "$id" ]] || { echo "screenshots.sh: the window \"$1\" did not open" >&2; exit 1; }
  echo "$id"
}

# Starts the emulator on MACHINE with the environment given before it;
# with a second argument, first answers the message box it shows at start.
start() {
  (cd "$1" && exec ./dravik >/dev/null 2>&1) &
  dravik_pid=$!
  if [[ $# -gt 1 ]]; then
    sleep 2
    xdotool key Return
  fi
  face="$(window Plenix)"
  xdotool windowfocus "$face"
  sleep 1.5  # the banner and the prompt
}

# Closes the emulator as SIGTERM does: it saves the machine and ends.
stop() {
  end "$dravik_pid"
  dravik_pid=""
}

# Types TEXT at the face and presses Enter, then lets the firmware answer.
command_line() {
  xdotool windowfocus "$face"
  xdotool type --delay 100 "$1"
  xdotool key Return
  sleep 1
}

shot_window() { import -window "$1" "$out/$2"; }

# A picture of the screen's region X Y W H.
shot_region() {
  import -window root -crop "$3x$4+$1+$2" +repage "$out/$5"
}

# Geometry of a window: sets X, Y, WIDTH and HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

machine="$work/machine"
"$root/scripts/machine-dir.sh" --demo "$build" "$machine" >/dev/null

start "$machine"
command_line DIR
shot_window "$face" machine.png

# The transfer window records what SEND sends.
xdotool key F4
comm="$(window "Comm. Window")"
xdotool mousemove --window "$comm" 96 204 click 1   # Receive
sleep 1
xdotool type --delay 50 line.txt  # the dialog starts in the machine directory
xdotool key Return
sleep 1
command_line "SEND HELLO"
shot_window "$face" main-window.png
shot_window "$comm" comm-window.png
stop

# The menu at 4 ×, with its Speed entries open.
start "$machine"
xdotool key alt+4
command_line TIME
geometry "$face"
xdotool mousemove --window "$face" 330 60 click 3
sleep 0.5
xdotool key Down Down Down Down Right  # Reset, Debugger, Serial transfer, Speed
sleep 0.5
shot_region $((X - 10)) $((Y - 10)) 960 500 menu.png
xdotool key Escape Escape
xdotool key alt+1

# Part of the face at zoom 3, and the key help.
xdotool key ctrl+3
sleep 1
geometry "$face"
shot_region "$X" "$Y" 1064 420 zoom-3.png
xdotool key ctrl+1
sleep 1
xdotool key F1
sleep 0.5
shot_window "$face" key-help.png
xdotool key F1

# The settings dialog: the fourth entry from the menu's end.
xdotool mousemove --window "$face" 330 60 click 3
sleep 0.5
xdotool key Up Up Up Up Return
settings="$(window Settings)"
sleep 0.5
shot_window "$settings" settings.png
xdotool key Escape

# The key mapping dialog, SHIFT just bound to F5: the sixth from the end.
xdotool mousemove --window "$face" 330 60 click 3
sleep 0.5
xdotool key Up Up Up Up Up Up Return
mapping="$(window "Key mapping")"
sleep 0.5
xdotool type --delay 30 SHIFT  # finds the row
geometry "$mapping"
xdotool mousemove --window "$mapping" 50 $((HEIGHT - 72)) click 1  # Change...
sleep 0.3
xdotool key F5
sleep 0.5
shot_window "$mapping" key-mapping.png
xdotool key Escape
sleep 0.5

# The debug window on the demo's main loop, then with its tools after a
# breakpoint set on the listing's third row has stopped the machine.
xdotool windowfocus "$face"
xdotool key F3
debug="$(window "Debug Window")"
tools="$(window "Debugger Tools")"
sleep 1
shot_window "$debug" debug-window.png
xdotool mousemove --window "$debug" 30 61 click 1
xdotool key F9 F5
sleep 1
geometry "$debug"
left=$X top=$Y bottom=$((Y + HEIGHT))
geometry "$tools"
bottom=$((Y + HEIGHT > bottom ? Y + HEIGHT : bottom))
shot_region "$left" "$top" $((X + WIDTH - left)) $((bottom - top)) debug-tools.png
stop

# At a device pixel ratio of 2, as fast as possible.
QT_SCALE_FACTOR=2 start "$machine"
xdotool key alt+f
sleep 3
shot_window "$face" scale-2.png
stop

# The plain face that stands in for a missing face.bmp.
plain="$work/plain"
"$root/scripts/machine-dir.sh" --demo "$build" "$plain" >/dev/null
rm "$plain/face.bmp"
start "$plain" "Failed to load the file face.bmp"
shot_window "$face" plain-face.png
stop
echo "screenshots.sh: pictures remade in $out; look at each before committing"
