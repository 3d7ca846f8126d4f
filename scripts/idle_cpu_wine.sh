#!/usr/bin/env bash
# What the suite costs in CPU while it waits, under Wine.
#
#   bash scripts/idle_cpu_wine.sh [SECONDS]     (default 60 s per phase)
#   FLOORS="blocking-reads blocking-both" SUITE=0 bash scripts/idle_cpu_wine.sh 30
#                                               other floors only (see wait_loop_floor)
#
# The loopback build of the four programs under Wine on a headless desktop
# with a tray, against receiver-model --loopback with one calibrated USB
# board (as scripts/run.sh runs them). Measures, SECONDS each, every process
# of the run's Wine prefix, wineserver included (scripts/wine_cpu.py):
#   1. Wine alone: a program that only waits for messages (wait_loop_floor none)
#   2. ZelvoHID's waits alone: its 15 ms send timer, its report reads, both
#      (wait_loop_floor timer / reads / both: no engine, no other program)
#   3. the suite started by Velmora, tracking, pen up
#   4. the same while a person writes without a pause
# and, for the last two, how many requests each process sends to wineserver.
# Output in build/idle/cpu.txt. Run it with nothing else busy and note the
# load average it prints: the machine's other load adds to every figure.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
seconds=${1:-60}

loopback_build=$repo/build/windows-loopback
model=$repo/build/native/tools/receiver_model/receiver-model
run_dir=$repo/build/idle
usb_board='USB\VID_2246&PID_0001\6&1A2B3C4&0&1'

echo "== building receiver-model (native) and the loopback programs (32-bit Windows)"
cmake --preset native >/dev/null
cmake --build build/native -j1 --target receiver-model
cmake --preset windows-loopback >/dev/null
cmake --build build/windows-loopback -j1 --target Velmora Zelvo ZelvoHID ZelvoCom shared_block_tool \
  send_to_window wait_loop_floor

export WB_WINE_PREFIX=$run_dir/wineprefix
source tests/wine/wine_env.sh
source tests/wine/loopback_env.sh
source tests/wine/tray_env.sh
set -euo pipefail
skip() {
  echo "idle_cpu_wine.sh: cannot run: $*" >&2
  exit 1
}
fail() {
  echo "idle_cpu_wine.sh: FAILED: $*" >&2
  exit 1
}

mkdir -p "$run_dir"
find "$run_dir" -mindepth 1 -maxdepth 1 ! -name wineprefix -exec rm -rf {} +
work=$run_dir/suite
mkdir -p "$work"
pids=()
started=$SECONDS
end_wine_run() {
  timeout 30 wineserver -k 2>/dev/null || true
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap end_wine_run EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 || fail "wine could not create a prefix in $WINEPREFIX"
  timeout 60 wineserver -w 2>/dev/null || true
fi
stage_suite "$loopback_build" "BuffThr 88"
cp "$loopback_build/tray/Velmora.exe" "$loopback_build/platform/win32/wait_loop_floor.exe" "$work/"
cp -r "$loopback_build/tray/skin" "$work/skin"
start_tray_desktop 451 500
start_receiver "$model" --usb-board "$usb_board" --calibration-grid 3,3,5

out=$run_dir/cpu.txt
measure() { python3 scripts/wine_cpu.py --prefix "$WINEPREFIX" "$@" | tee -a "$out"; }

floor() {
  (cd "$work" && WINEDEBUG=-all timeout $((seconds + 80)) wine wait_loop_floor.exe "$1" $((seconds + 20)) \
    >>"$run_dir/floor.txt" 2>&1) &
  sleep 6  # Wine's own start-up settles
  measure --seconds "$seconds" --label "$2" --requests 10
  wait $!
}
for mode in ${FLOORS-none timer reads both}; do
  case $mode in
    none) floor none "Wine alone: a program that waits for messages" ;;
    timer) floor timer "a 15 ms window timer (keep-alive every 11th tick)" ;;
    reads) floor reads "100 Hz reports read with a 100 ms select, then recv" ;;
    both) floor both "both: ZelvoHID's waits without ZelvoHID" ;;
    *) floor "$mode" "wait_loop_floor $mode" ;;
  esac
done
[ -f "$run_dir/floor.txt" ] && cat "$run_dir/floor.txt"
[ "${SUITE:-1}" = 1 ] || exit 0

# The board as a driver finds it at start-up: held, as the floors left it streaming.
control "unplug 1"
control "plug 1"
tracking() { [ "$(cd "$work" && WINEDEBUG=-all timeout 15 wine shared_block_tool.exe read preMode 2>/dev/null |
  tr -d '\r')" = 9 ]; }
(cd "$work" && WINEDEBUG=-all timeout $((4 * seconds + 300)) wine Velmora.exe >velmora.out 2>&1) &
pids+=($!)
wait_for 120 "preMode 9" tracking
sleep 15  # the start-up worker's last steps and the supervisor's 15 s check
measure --seconds "$seconds" --label "the suite, tracking, pen up" --requests 10

# A person writing without a pause: strokes across the board, 1.5 s each.
script=$work/writing.txt
{
  echo "screen 1024 768"
  echo "wait 100"
  for ((i = 0; i < seconds + 30; i += 2)); do
    y=$((200 + (i * 37) % 400))
    echo "press 150 $y"
    echo "move 870 $((y + 60)) 1500"
    echo "lift"
    echo "wait 300"
  done
} >"$script"
control "script 1 $script"
sleep 2
measure --seconds "$seconds" --label "the suite, writing" --requests 10
echo "figures: $out"
