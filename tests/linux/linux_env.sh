#!/usr/bin/env bash
# Common set-up of the Linux end-to-end checks: the loopback build's four
# programs staged in one folder with HW.txt and the skins, a runtime folder
# of the run's own (its window sockets, locks and shared block belong to
# nobody else), a headless X display, and the receiver model.
#
#   check_linux_suite PROGRAMS MODEL   skips unless both were built and X tools exist
#   begin_linux_run                    $work; what the run started ends with the script
#   stage_linux_suite PROGRAMS         zelvo, zelvohid, zelvocom, zelvoctl, skins, HW.txt
#   start_display FIRST LAST           Xvfb 1024 x 768 on a free display number
#   start_receiver MODEL ARGS...       receiver-model --loopback with $work/control
#   control LINE                       one line to the model's control FIFO
#   zelvoctl ARGS...                   the staged zelvoctl, its output on stdout
#   premode_is N, driver_runs NAME, said TEXT, wait_for SECONDS WHAT COMMAND...
#   pointer_near X Y [PIXELS]          the X server's pointer within PIXELS (5) of (X, Y)
set -uo pipefail

# The server keeps its state when the last client goes (the SDL2 screen and
# XTest connect and leave).
xvfb_options=(-noreset)
source "$(dirname "${BASH_SOURCE[0]}")/../support/headless_display.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  echo "--- debug lines (last 40)"; tail -40 "$work/suite.err" 2>/dev/null
  echo "--- commands the receiver received (last 10)"; tail -10 "$work/model.log" 2>/dev/null
  exit 1
}

check_linux_suite() {
  local program
  for program in zelvo zelvohid zelvocom zelvoctl; do
    [ -x "$1/$program" ] || skip "$1/$program was not built"
  done
  [ -x "$2" ] || skip "$2 was not built"
  for program in Xvfb xdotool; do command -v "$program" >/dev/null || skip "$program is not installed"; done
}

begin_linux_run() {
  work=$(mktemp -d)
  pids=()
  started=$SECONDS
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  trap end_linux_run EXIT
}
end_linux_run() {
  [ -x "$work/zelvoctl" ] && timeout 10 "$work/zelvoctl" stop >/dev/null 2>&1
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # Programs of this run still alive (a failed check) go too.
  for pid in $(pgrep -f "^$work/zel" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -f /dev/shm/zelvo"$(tr / . <<<"$XDG_RUNTIME_DIR")".* /dev/shm/sem.zelvo"$(tr / . <<<"$XDG_RUNTIME_DIR")".*
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}

# ENTRY4 as the Wine checks stage it: "BuffThr 88" for zelvohid, "YB 800" for zelvocom.
stage_linux_suite() {
  cp "$1"/zelvo "$1"/zelvohid "$1"/zelvocom "$1"/zelvoctl "$work/"
  cp -r "$1/skin" "$work/skin"
  printf '%s\n' "R_Start 200" "H 1239" "R_Mode 22" "${2:-BuffThr 88}" "R 0" "bwuse 0" "maxW 16" "PreSet 0" "V 0" \
    "Side 0" "CalAlg 0" "dL 0" "dR 0" "dT 0" "dB 0" "maxOn 0" "BeepOn 0" "DotOn 0" "spX 0.0" "spY 0.0" \
    "moveThr 3" "HwEntry22 0" "VInfo 0" "Bar 1" "HoldRightClickMode 0" "SignKMode 0" "spare1 0" "spare2 0" \
    "spare3 0" "vendorID 0" "productID 0" >"$work/HW.txt"
}

start_receiver() {
  local model=$1; shift
  "$model" --loopback 0 --control "$work/control" --log "$work/model.log" "$@" 2>"$work/model.err" &
  model_pid=$!
  pids+=($model_pid)
  wait_for 10 "receiver server" grep -q "loopback on 127.0.0.1:" "$work/model.err"
  WB_LOOPBACK_PORT=$(sed -n 's/.*loopback on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/model.err")
  export WB_LOOPBACK_PORT
}

control() { echo "$*" >"$work/control"; }

# The suite's debug lines all reach $work/suite.err: zelvo's and its drivers'.
zelvoctl() { (cd "$work" && ./zelvoctl "$@" 2>>"$work/suite.err"); }
# zelvoctl status ends with 3 when zelvo does not run: only the line counts.
status_says() { { zelvoctl status || true; } | grep -q "$1"; }
premode_is() { status_says "^preMode: $1 "; }
driver_runs() { status_says "^driver: $1$"; }
supervisor_gone() { status_says "^supervisor: not running$"; }
said() { grep -aqF -- "$1" "$work/suite.err"; }

pointer_near() {
  local tolerance=${3:-5} X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [ $((X - $1)) -le "$tolerance" ] && [ $(($1 - X)) -le "$tolerance" ] &&
    [ $((Y - $2)) -le "$tolerance" ] && [ $(($2 - Y)) -le "$tolerance" ]
}
