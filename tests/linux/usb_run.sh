#!/usr/bin/env bash
# The Linux programs (loopback build) against receiver-model --loopback with
# one USB receiver that keeps a calibration: zelvoctl start makes the block
# and starts zelvo, which finds the receiver and starts zelvohid; the pen
# moves the X server's pointer (XTest: this machine has no /dev/uinput);
# unplugging ends the driver, plugging starts it again; a second zelvo ends
# at once; zelvoctl stop ends both and removes the block.
#
# usage: usb_run.sh LOOPBACK_PROGRAMS receiver-model
source "$(dirname "$0")/linux_env.sh"
check_linux_suite "$1" "$2"
begin_linux_run
stage_linux_suite "$1" "BuffThr 88"
start_display 181 220
cat >"$work/pen.txt" <<'SCRIPT'
screen 1024 768
wait 12000
press 300 300
hold 3000
move 600 320 400
hold 3000
lift
SCRIPT
start_receiver "$2" --usb-board 'USB\VID_2246&PID_0001\6&1A2B3C4&0&1' --calibration-grid 3,3,5 \
  --pen-script "$work/pen.txt"

zelvoctl start | grep -q "zelvo started" || fail "zelvoctl start"
wait_for 10 "zelvo counts the receiver" said "hidDev = 1, comDev = 0."
wait_for 20 "zelvohid tracking (preMode 9)" premode_is 9
driver_runs zelvohid || fail "zelvohid is not the driver"
[ "$(ls /dev/shm | grep -c "^zelvo$(tr / . <<<"$XDG_RUNTIME_DIR")\.ScwMapFile$")" = 1 ] || fail "no shared block in /dev/shm"
wait_for 20 "pointer at (300, 300)" pointer_near 300 300
wait_for 10 "pointer at (600, 320)" pointer_near 600 320

(cd "$work" && ./zelvo 2>>"$work/suite.err"; echo $? >"$work/second.rc") &
wait_for 5 "a second zelvo ends at once" test -s "$work/second.rc"

control "unplug 1"
wait_for 10 "zelvohid ends with the receiver gone" driver_runs none
said "USB device unplugged" || true
premode_is -1 || fail "preMode after the unplug: $(zelvoctl status | grep preMode)"
control "plug 1"
wait_for 30 "zelvohid back after the plug (preMode 9)" premode_is 9

zelvoctl stop | grep -q "zelvo stopped" || fail "zelvoctl stop"
wait_for 5 "zelvo gone after stop" supervisor_gone
wait_for 5 "no driver after stop" driver_runs none
status_says "^shared block: none" || fail "the block stayed after stop"
echo "ok: stopped, block removed ($((SECONDS - started)) s)"
