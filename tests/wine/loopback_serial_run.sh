#!/usr/bin/env bash
# The suite of the loopback build under Wine with a serial receiver: the
# server lists the receiver's USB-to-UART bridge while it serves a pty mapped
# to COM1. Zelvo, started beside the shared block, counts one serial device
# and starts ZelvoCom, which finds the receiver on COM1 and reaches preMode 9;
# unplugged, the driver ends with preMode -1; plugged in again, ZelvoCom is
# back at 9; WM_CLOSE to "ZelvoMarlet" ends every program. Prints the time
# each step took.
#
# usage: loopback_serial_run.sh LOOPBACK_BUILD receiver-model
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
source "$here/loopback_env.sh"
build=$1
model=$2
check_suite "$build" "$model"

begin_suite_run

start_display 291 340
stage_suite "$build" "YB 800"
start_receiver "$model" --pty-link "$work/com1" --calibration-grid 4,3,5
wait_for 10 "receiver pty" test -e "$work/com1"
# COM1 is the pty: in the registry (Wine rebuilds dosdevices from it) and as
# the dosdevices link itself.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/com1" /f >/dev/null 2>&1 ||
  skip "wine could not start (reg add failed)"
ln -sfn "$work/com1" "$WINEPREFIX/dosdevices/com1"
start_block

zelvo_started=$(mark)
start_supervisor
wait_for 30 "one serial receiver counted" said 'hidDev = 0, comDev = 1.\n'
wait_for 10 "ZelvoCom started" said "启动 ZelvoCom.exe 进程成功.ondetect"
wait_for 90 "ZelvoCom at preMode 9" premode_is 9
driver_runs ZelvoCom.exe || fail "preMode 9 but no ZelvoCom.exe"
figure "Zelvo start -> ZelvoCom preMode 9" "$(since "$zelvo_started")"

unplugged=$(mark)
control "unplug 1"
wait_for 20 "ZelvoCom ended after the unplug" driver_gone ZelvoCom.exe
wait_for 5 "preMode -1 after the unplug" premode_is -1
figure "unplug -> ZelvoCom ended, preMode -1" "$(since "$unplugged")"

replugged=$(mark)
control "plug 1"
wait_for 90 "ZelvoCom at preMode 9 after the plug-in again" premode_is 9
driver_runs ZelvoCom.exe || fail "preMode 9 but no ZelvoCom.exe"
figure "plug again -> ZelvoCom preMode 9" "$(since "$replugged")"

closing=$(mark)
answer=$(timeout 60 wine "$work/send_to_window.exe" ZelvoMarlet close 2>/dev/null | tr -d '\r')
[ "$answer" = 'sent close to "ZelvoMarlet"' ] || fail "WM_CLOSE to ZelvoMarlet: ${answer:-no answer}"
wait_for 30 "Zelvo end" test -s "$work/zelvo.rc"
wait_for 10 "ZelvoCom end" driver_gone ZelvoCom.exe
premode_is -1 || fail "preMode $(tail -n 1 "$work/block.out") after the close"
[ "$(cat "$work/zelvo.rc")" = 0 ] || fail "Zelvo exit code $(cat "$work/zelvo.rc")"
figure "WM_CLOSE -> every program ended, preMode -1" "$(since "$closing")"
echo "ok: the suite on a loopback serial receiver ($((SECONDS - started)) s)"
