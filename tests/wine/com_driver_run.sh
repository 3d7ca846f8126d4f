#!/usr/bin/env bash
# ZelvoCom.exe under Wine against the receiver model on a pseudo-terminal:
# the driver finds the receiver on COM1, calibrates from a scripted pen, the
# pen then moves the X pointer to the mapped positions, and killing the model
# (closing the pty) ends the driver with "COM port breaking" and exit code 0.
# Meanwhile an outside program asks the "Marlet_Receiver" window whether a
# driver runs and finds "Response_Signal" set.
#
# usage: com_driver_run.sh ZelvoCom.exe receiver-model ask_receiver_driver.exe
source "$(dirname "$0")/wine_env.sh"
exe=$1
model=$2
asker=$3
[ -f "$exe" ] || skip "$exe was not built (run the windows preset first)"
[ -x "$model" ] || skip "$model was not built"
[ -f "$asker" ] || skip "$asker was not built (run the windows preset first)"
require_prefix
require_display_tools

begin_run
fail() {
  echo "FAILED: $*"
  echo "--- driver standard output"; cat "$work/stdout" 2>/dev/null
  show_debug_lines
  echo "--- commands the receiver received (last 20)"; tail -20 "$work/model.log" 2>/dev/null
  exit 1
}

# A headless display of the size the pen script assumes.
start_display 91 140

# The program with its data files: HW.txt beside it, config.txt in the
# current directory asking for a 4 x 3 calibration at start.
stage_program "$exe" ZelvoCom.exe "YB 800"
printf '3 5 1.3333334 1\n' >"$work/config.txt"

# The person waits until the driver has prepared the board, touches the 12
# targets, then presses at (300, 300), moves to (600, 320) and lifts.
cat >"$work/pen.txt" <<'SCRIPT'
screen 1024 768
wait 20000
targets 4 3 5 700 700
wait 2000
press 300 300
hold 2500
move 600 320 400
hold 2500
lift
SCRIPT

serve_receiver_on_com1 "$model" --pen-script "$work/pen.txt"

run_program ZelvoCom.exe 150

wait_for 60 "receiver detected on COM1" grep -q "Device is detected on COM1." "$work/stdout"
wait_for 30 "calibration run started" grep -q "Calibrate B" "$work/stdout"
wait_for 60 "calibration block stored in the receiver" grep -q "0x76 v  +256:" "$work/model.log"
running_twice() { [ "$(grep -ac '"System running ......"' "$work/stderr")" -ge 2 ]; }
wait_for 20 "tracking after the run" running_twice

near() {  # near X Y: the pointer within 5 pixels of (X, Y)
  local x y
  eval "$(xdotool getmouselocation --shell)"
  x=$X y=$Y
  [ $((x - $1)) -le 5 ] && [ $(($1 - x)) -le 5 ] && [ $((y - $2)) -le 5 ] && [ $(($2 - y)) -le 5 ]
}
wait_for 20 "pointer at (300, 300)" near 300 300
wait_for 10 "pointer at (600, 320)" near 600 320
eval "$(xdotool getmouselocation --shell)"
echo "pointer at ($X, $Y)"

# Message 3031 to the driver's window sets the event.
answer=$(timeout 60 wine "$asker" 2>/dev/null | tr -d '\r')
[ "$answer" = '"Response_Signal" signalled' ] || fail "3031 to Marlet_Receiver: ${answer:-no answer}"
echo "ok: 3031 to Marlet_Receiver sets Response_Signal ($((SECONDS - started)) s)"

# Pull the cable: the model closes the pty.
kill "$model_pid"
wait_for 30 "driver end" test -s "$work/rc"
grep -aq '"COM port breaking"' "$work/stderr" || fail "no \"COM port breaking\""
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
echo "ok: COM port breaking, exit code 0 ($((SECONDS - started)) s)"
