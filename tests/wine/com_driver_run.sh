#!/usr/bin/env bash
# ZelvoCom.exe under Wine against the receiver model on a pseudo-terminal:
# the driver finds the receiver on COM1, calibrates from a scripted pen, the
# pen then moves the X pointer to the mapped positions, and killing the model
# (closing the pty) ends the driver with "COM port breaking" and exit code 0.
#
# usage: com_driver_run.sh ZelvoCom.exe receiver-model
source "$(dirname "$0")/wine_env.sh"
exe=$1
model=$2
[ -f "$exe" ] || skip "$exe was not built (run the windows preset first)"
[ -x "$model" ] || skip "$model was not built"
[ -f "$WINEPREFIX/system.reg" ] || skip "no Wine prefix (wine could not start)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
command -v xdotool >/dev/null || skip "xdotool is not installed"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  echo "--- driver standard output"; cat "$work/stdout" 2>/dev/null
  echo "--- driver debug lines (last 40)"; grep -a 'OutputDebugStringA' "$work/stderr" 2>/dev/null | tail -40
  echo "--- commands the receiver received (last 20)"; tail -20 "$work/model.log" 2>/dev/null
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.2 s.
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "no $what within ${seconds} s"
    sleep 0.2
  done
  echo "ok: $what ($((SECONDS - started)) s)"
}
started=$SECONDS

# A headless display of the size the pen script assumes.
for display in $(seq 91 140); do [ -e /tmp/.X11-unix/X$display ] || break; done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
wait_for 15 "X display $DISPLAY" xdotool getmouselocation

# The program with its data files: HW.txt beside it (beeps off, so no
# message box waits for a user), config.txt in the current directory asking
# for a 4 x 3 calibration at start.
cp "$exe" "$work/ZelvoCom.exe"
printf '%s\n' "R_Start 200" "H 1239" "R_Mode 22" "YB 800" "R 0" "bwuse 0" "maxW 16" "PreSet 0" "V 0" "Side 0" \
  "CalAlg 0" "dL 0" "dR 0" "dT 0" "dB 0" "maxOn 0" "BeepOn 0" "DotOn 0" "spX 0.0" "spY 0.0" "moveThr 3" \
  "HwEntry22 0" "VInfo 0" "Bar 1" "HoldRightClickMode 0" "SignKMode 0" "spare1 0" "spare2 0" "spare3 0" \
  "vendorID 0" "productID 0" >"$work/HW.txt"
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

"$model" --pty-link "$work/com1" --pen-script "$work/pen.txt" --log "$work/model.log" 2>"$work/model.err" &
model_pid=$!
pids+=($model_pid)
wait_for 10 "receiver pty" test -e "$work/com1"

# COM1 is the pty: in the registry (Wine rebuilds dosdevices from it) and as
# the dosdevices link itself.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/com1" /f >/dev/null 2>&1 ||
  skip "wine could not start (reg add failed)"
ln -sfn "$work/com1" "$WINEPREFIX/dosdevices/com1"

# Debug lines go to stderr through +debugstr; nothing else of Wine's.
(cd "$work" && WINEDEBUG=-all,+debugstr timeout 150 wine ZelvoCom.exe >stdout 2>stderr; echo $? >rc) &
pids+=($!)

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

# Pull the cable: the model closes the pty.
kill "$model_pid"
wait_for 30 "driver end" test -s "$work/rc"
grep -aq '"COM port breaking"' "$work/stderr" || fail "no \"COM port breaking\""
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
echo "ok: COM port breaking, exit code 0 ($((SECONDS - started)) s)"
