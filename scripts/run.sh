#!/usr/bin/env bash
# The suite's main job, as a user watches it.
#
#   bash scripts/run.sh                the four programs of the loopback build
#                                      under Wine on a headless desktop with a
#                                      tray, against receiver-model --loopback:
#                                      a scripted teacher starts Velmora,
#                                      calibrates with 9 targets seen on the
#                                      screen, writes "HELLO" on the board,
#                                      draws a frame 4 px inside the screen's
#                                      border, taps its corners and exits from
#                                      the tray menu. Prints a timeline and the
#                                      pointer's distance from the pen per
#                                      region; captures go to build/run/.
#   bash scripts/run.sh --simulation   the same job on the simulated PC
#                                      (suite-demo): the driver's steps, its
#                                      debug log, the pointer actions and the
#                                      same figures, and a picture of pen
#                                      against pointer.
#   --camera beyond-grid               either job with the receiver's old wide
#                                      camera, whose view of the screen's
#                                      bottom falls off the drivers' tables
#                                      (default: aimed, the camera of the
#                                      board's type).
#   bash scripts/run.sh --linux        the Linux programs (zelvoctl, zelvo,
#                                      zelvohid of the loopback build) on a
#                                      headless X display against the same
#                                      receiver: start, 9-point calibration on
#                                      the SDL2 screen, writing along the four
#                                      edges and "HELLO", stop. Figures and
#                                      captures go to build/run-linux/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

usage() {
  sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

run_simulation() {
  cmake --preset native >/dev/null
  cmake --build --preset native --target suite-demo
  local picture=build/demo/pen-vs-pointer.svg
  build/native/tools/demo/suite-demo --camera "$camera" "$picture"
  picture_as_png "$picture"
}

# The picture of pen against pointer as PNG beside it.
picture_as_png() {
  rsvg-convert -o "${1%.svg}.png" "$1" && echo "  as PNG: ${1%.svg}.png"
}

loopback_build=$repo/build/windows-loopback
model=$repo/build/native/tools/receiver_model/receiver-model
run_dir=$repo/build/run
# One USB receiver that already keeps a calibration of its camera (3 x 3,
# margin 5), so the driver tracks soon after the start.
usb_board='USB\VID_2246&PID_0001\6&1A2B3C4&0&1'

build_programs() {
  echo "== building receiver-model (native) and the loopback programs (32-bit Windows)"
  cmake --preset native >/dev/null
  cmake --build build/native -j1 --target receiver-model
  cmake --preset windows-loopback >/dev/null
  cmake --build build/windows-loopback -j1 --target Velmora Zelvo ZelvoHID ZelvoCom shared_block_tool send_to_window \
    pointer_probe control_rect
}

# The Wine checks' helpers: display, tray, staging, receiver server, clicks.
load_wine_helpers() {
  export WB_WINE_PREFIX=$run_dir/wineprefix
  source "$repo/tests/wine/wine_env.sh"
  source "$repo/tests/wine/loopback_env.sh"
  source "$repo/tests/wine/tray_env.sh"
  set -euo pipefail  # wine_env.sh relaxes -e for the checks
  skip() {
    echo "run.sh: cannot run: $*" >&2
    exit 1
  }
  fail() {
    echo "run.sh: FAILED: $*" >&2
    exit 1
  }
}

# Everything this run started ends with it; the run folder stays for its captures.
end_wine_run() {
  timeout 30 wineserver -k 2>/dev/null || true
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

make_prefix() {
  echo "== Wine prefix $WINEPREFIX"
  mkdir -p "$run_dir"
  [ -f "$WINEPREFIX/system.reg" ] && return
  timeout 300 wineboot -i >/dev/null 2>&1 || fail "wine could not create a prefix in $WINEPREFIX"
  timeout 60 wineserver -w 2>/dev/null || true
}

# Velmora.exe with its skins beside Zelvo.exe, ZelvoHID.exe, ZelvoCom.exe,
# HW.txt and the block reader, as installed in one folder.
stage_programs() {
  stage_suite "$loopback_build" "BuffThr 88"
  cp "$loopback_build/tray/Velmora.exe" "$work/"
  cp -r "$loopback_build/tray/skin" "$work/skin"
  cp "$loopback_build/platform/win32/pointer_probe.exe" "$loopback_build/tray/control_rect.exe" "$work/"
  echo "== staged in $work: $(cd "$work" && ls -m)"
}

run_on_wine() {
  build_programs
  load_wine_helpers
  # A fresh run folder; a Wine prefix made by an earlier run is kept.
  mkdir -p "$run_dir"
  find "$run_dir" -mindepth 1 -maxdepth 1 ! -name wineprefix -exec rm -rf {} +
  work=$run_dir/suite
  mkdir -p "$work"
  pids=()
  started=$SECONDS
  trap end_wine_run EXIT

  make_prefix
  stage_programs
  echo "== headless desktop with a tray, and the receiver server"
  start_tray_desktop 401 450
  start_receiver "$model" --usb-board "$usb_board" --camera "$camera" --calibration-grid 3,3,5
  echo "receiver-model serves one USB board on 127.0.0.1:$WB_LOOPBACK_PORT"

  local status=0
  WORK=$work WINE_TESTS=$repo/tests/wine timeout 300 \
    python3 scripts/main_job.py --suite "$work" --control "$work/control" --out "$run_dir" --camera "$camera" |
    tee "$run_dir/timeline.txt" || status=$?
  # Every debug line of the four programs (the supervisor's are GBK).
  python3 tests/wine/debug_lines.py "$work/velmora.err" gbk >"$run_dir/debug-lines.txt" || true
  [ $status != 0 ] || picture_as_png "$run_dir/pen-vs-pointer.svg"
  echo "timeline: build/run/timeline.txt; debug lines: build/run/debug-lines.txt;" \
    "logs and pen scripts: build/run/suite/"
  [ $status = 0 ] || fail "the main job did not finish (exit code $status)"
}

run_on_linux() {
  echo "== building receiver-model and the Linux programs (loopback build)"
  cmake --preset native >/dev/null
  cmake --build build/native -j1 --target receiver-model zelvo-loopback zelvohid-loopback zelvocom-loopback \
    zelvoctl-loopback linux_skins
  rm -rf "$repo/build/run-linux"
  bash tests/linux/main_job.sh "$repo/build/native/linux-loopback" "$model" "$repo/build/run-linux"
}

simulation=false
linux=false
camera=aimed
while [ $# -gt 0 ]; do
  case "$1" in
    --simulation) simulation=true ;;
    --linux) linux=true ;;
    --camera)
      case "${2:-}" in aimed | beyond-grid) camera=$2 ;; *) usage ;; esac
      shift
      ;;
    *) usage ;;
  esac
  shift
done
bash scripts/install-deps.sh
if $linux; then
  run_on_linux
elif $simulation; then
  run_simulation
else
  run_on_wine
fi
