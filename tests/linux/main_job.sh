#!/usr/bin/env bash
# The Linux main job (scripts/linux_main_job.py) on a headless display
# against receiver-model --loopback with one USB receiver that keeps a
# calibration: start, calibration with 9 targets on the SDL2 screen,
# writing along the four edges and in the middle, stop. Figures and
# captures go to OUT.
#
# usage: main_job.sh LOOPBACK_PROGRAMS receiver-model OUT
source "$(dirname "$0")/linux_env.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)
check_linux_suite "$1" "$2"
for tool in xwd python3; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
out=$3
begin_linux_run
stage_linux_suite "$1" "BuffThr 88"
start_display 261 300
start_receiver "$2" --usb-board 'USB\VID_2246&PID_0001\6&1A2B3C4&0&1' --calibration-grid 3,3,5
mkdir -p "$out"
python3 "$repo/scripts/linux_main_job.py" --suite "$work" --control "$work/control" --out "$out" |
  tee "$out/linux-timeline.txt"
status=${PIPESTATUS[0]}
cp "$work/suite.err" "$out/linux-debug-lines.txt" 2>/dev/null
[ "$status" = 0 ] || fail "the Linux main job did not finish (exit code $status)"
