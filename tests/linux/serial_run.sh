#!/usr/bin/env bash
# zelvocom through termios on a real pty: receiver-model serves a serial
# receiver on a pty (linked as ttyUSB0 of the run's device folder, COM1) and
# lists its USB-to-UART bridge on the loopback wire, so zelvo chooses the
# serial driver. zelvocom probes COM1, tracks with the stored calibration,
# moves the X server's pointer, answers 3031 on "Marlet_Receiver", and ends
# with "COM port breaking" when the receiver goes.
#
# usage: serial_run.sh LOOPBACK_PROGRAMS receiver-model
source "$(dirname "$0")/linux_env.sh"
check_linux_suite "$1" "$2"
begin_linux_run
stage_linux_suite "$1" "YB 800"
start_display 221 260
mkdir "$work/dev"
export WB_SERIAL_DEVICE_ROOT=$work/dev
cat >"$work/pen.txt" <<'SCRIPT'
screen 1024 768
wait 14000
press 200 600
hold 2500
move 820 150 500
hold 2500
lift
SCRIPT
start_receiver "$2" --pty-link "$work/dev/ttyUSB0" --calibration-grid 3,3,5 --pen-script "$work/pen.txt"

zelvoctl start | grep -q "zelvo started" || fail "zelvoctl start"
wait_for 10 "zelvo counts the serial bridge" said "hidDev = 0, comDev = 1."
wait_for 20 "receiver detected on COM1" said "Device is detected on COM1."
wait_for 20 "zelvocom tracking (preMode 9)" premode_is 9
driver_runs zelvocom || fail "zelvocom is not the driver"
wait_for 20 "pointer at (200, 600)" pointer_near 200 600
wait_for 10 "pointer at (820, 150)" pointer_near 820 150
status_says "^serial driver's answer to 3031: yes$" || fail "no answer to 3031 from Marlet_Receiver"
echo "ok: 3031 to Marlet_Receiver sets Response_Signal ($((SECONDS - started)) s)"

kill "$model_pid"
wait_for 30 "zelvocom ends with the line" driver_runs none
said "COM port breaking" || fail "no \"COM port breaking\""
echo "ok: COM port breaking ($((SECONDS - started)) s)"
