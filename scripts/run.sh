#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Options go to the program
# (see --help). Without a board attached it starts with the emulated board; without a display it
# runs on a virtual one and saves a screenshot of the window.
#   scripts/run.sh --station [SCENARIO]   a station playing an emulated shift
#                                         (default packaging/examples/shift.toml), its events
#                                         in build/station-events.jsonl, its store in
#                                         build/station-history.sqlite
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if [[ "${1:-}" == "--station" ]]; then
  scenario=${2:-packaging/examples/shift.toml}
  cmake --preset release >/dev/null
  cmake --build --preset release --target tv7r45-cli
  echo "run: a station playing the shift $scenario (Ctrl-C ends it sooner)"
  exec build/release/cli/tv7r45-cli --simulate-scenario "$scenario" \
    --history build/station-history.sqlite station --dut-id-from serial \
    --slot A=sim-usb-1 --slot B=sim-usb-2 --operator demo --events build/station-events.jsonl
fi
cmake --preset release >/dev/null
cmake --build --preset release --target tv7r45
program=build/release/app/tv7r45

args=("$@")
board_present() {
  grep -qs "HID_ID=0003:000003EB:00006202" /sys/class/hidraw/*/device/uevent
}
if [[ " ${args[*]-} " != *" --simulate"* ]] && ! board_present; then
  echo "run: no TV7R45 board is attached; starting with the emulated board (--simulate)"
  args+=(--simulate)
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  shot=build/tv7r45-window.png
  if [[ " ${args[*]} " != *" --screenshot"* ]]; then args+=(--screenshot "$shot"); fi
  echo "run: no display; running on a virtual display (Xvfb) and saving the window to $shot"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$program" "${args[@]}"
fi
exec "$program" "${args[@]}"
