#!/usr/bin/env bash
# The suite of the loopback build under Wine with a USB receiver on
# receiver-model --loopback, the shared block held as the tray holds it:
# plugged in, the receiver gets Zelvo to start ZelvoHID, which reaches
# preMode 9; when the receiver falls silent Zelvo's watchdog restarts the
# driver, which reaches 9 again once the receiver sends again; unplugged,
# the driver ends with preMode -1 and Zelvo starts nothing more; plugged in
# again, ZelvoHID is back at 9; a suspend notice to Zelvo's main window
# stops the driver and the resume notice brings it back; WM_CLOSE to
# "ZelvoMarlet" ends every program.
# Prints the time each step took.
#
# usage: loopback_usb_run.sh LOOPBACK_BUILD receiver-model
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
source "$here/loopback_env.sh"
build=$1
model=$2
check_suite "$build" "$model"

begin_suite_run

start_display 241 290
stage_suite "$build" "BuffThr 88"
start_receiver "$model" --usb-board 'USB\VID_2246&PID_0001\6&1A2B3C4&0&1' --calibration-grid 4,3,5
control "unplug 1"  # the receiver comes later
start_block
start_supervisor
wait_for 30 "no receiver at Zelvo's start" said 'hidDev = 0, comDev = 0.\n'
wait_for 10 "Zelvo watching for devices" grep -q "a client watches" "$work/model.err"

plugged=$(mark)
control "plug 1"
wait_for 60 "ZelvoHID at preMode 9 after the plug" premode_is 9
said "a device is arrival.+++++++++++" || fail "no arrival line"
said "启动 ZelvoHID.exe 进程成功.ondetect" || fail "no start line of ZelvoHID"
driver_runs ZelvoHID.exe || fail "preMode 9 but no ZelvoHID.exe"
figure "plug -> ZelvoHID preMode 9" "$(since "$plugged")"

# The watchdog runs from the initialisation check on, 15 s after the start.
wait_for 30 "initialisation check passed" said "设备初始化完成，工作正常"
restart_line="启动 ZelvoHID.exe 进程成功.ontimer(2), 3 sceonds."
silenced=$(mark)
control "silence 1"
wait_for 20 "watchdog restart of the silent board's driver" said "$restart_line"
figure "silence -> ZelvoHID restarted by the watchdog" "$(since "$silenced")"
resumed=$(mark)
control "resume 1"
wait_for 60 "ZelvoHID at preMode 9 after the receiver sends again" premode_is 9
figure "resume -> ZelvoHID preMode 9" "$(since "$resumed")"

unplugged=$(mark)
control "unplug 1"
wait_for 20 "ZelvoHID ended after the unplug" driver_gone ZelvoHID.exe
wait_for 5 "preMode -1 after the unplug" premode_is -1
figure "unplug -> ZelvoHID ended, preMode -1" "$(since "$unplugged")"
said "一个 USB 设备被拔出" || fail "no removal line"
# Timers stopped: nothing is started again for longer than a watchdog period.
starts=$(lines_said "启动 ZelvoHID.exe")
sleep 5
[ "$(lines_said "启动 ZelvoHID.exe")" = "$starts" ] || fail "a driver was started with no receiver"
driver_gone ZelvoHID.exe || fail "ZelvoHID.exe runs again with no receiver"
echo "ok: nothing started for 5 s without a receiver"

replugged=$(mark)
control "plug 1"
wait_for 60 "ZelvoHID at preMode 9 after the plug-in again" premode_is 9
figure "plug again -> ZelvoHID preMode 9" "$(since "$replugged")"

# Suspend stops the driver; resume brings it back (after Zelvo's 2.5 s pause).
suspended=$(mark)
answer=$(timeout 60 wine "$work/send_to_window.exe" Zelvo suspend 2>/dev/null | tr -d '\r')
[ "$answer" = 'sent suspend to "Zelvo"' ] || fail "suspend to Zelvo: ${answer:-no answer}"
wait_for 10 "ZelvoHID stopped at the suspend" driver_gone ZelvoHID.exe
premode_is -1 || fail "preMode $(tail -n 1 "$work/block.out") after the suspend"
figure "suspend -> ZelvoHID stopped" "$(since "$suspended")"
resumed=$(mark)
answer=$(timeout 60 wine "$work/send_to_window.exe" Zelvo resume 2>/dev/null | tr -d '\r')
[ "$answer" = 'sent resume to "Zelvo"' ] || fail "resume to Zelvo: ${answer:-no answer}"
wait_for 60 "ZelvoHID at preMode 9 after the resume" premode_is 9
figure "power resume -> ZelvoHID preMode 9" "$(since "$resumed")"

closing=$(mark)
answer=$(timeout 60 wine "$work/send_to_window.exe" ZelvoMarlet close 2>/dev/null | tr -d '\r')
[ "$answer" = 'sent close to "ZelvoMarlet"' ] || fail "WM_CLOSE to ZelvoMarlet: ${answer:-no answer}"
wait_for 30 "Zelvo end" test -s "$work/zelvo.rc"
wait_for 10 "ZelvoHID end" driver_gone ZelvoHID.exe
premode_is -1 || fail "preMode $(tail -n 1 "$work/block.out") after the close"
[ "$(cat "$work/zelvo.rc")" = 0 ] || fail "Zelvo exit code $(cat "$work/zelvo.rc")"
figure "WM_CLOSE -> every program ended, preMode -1" "$(since "$closing")"
echo "ok: the suite on a loopback USB receiver ($((SECONDS - started)) s)"
