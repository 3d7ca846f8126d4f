#!/usr/bin/env bash
# ZelvoHID.exe under Wine on a machine without a receiver: it runs stand
# alone (no tray application made the shared block), finds no board on the
# HID bus, takes the orderly stop and ends with exit code 0.
#
# usage: hid_driver_run.sh ZelvoHID.exe
source "$(dirname "$0")/wine_env.sh"
exe=$1
[ -f "$exe" ] || skip "$exe was not built (run the windows preset first)"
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
  echo "--- driver debug lines"; grep -a 'OutputDebugStringA' "$work/stderr" 2>/dev/null | tail -40
  exit 1
}

for display in $(seq 141 190); do [ -e /tmp/.X11-unix/X$display ] || break; done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 75); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

# HW.txt beside the program, beeps off (the stop routine's beep becomes a wait).
cp "$exe" "$work/ZelvoHID.exe"
printf '%s\n' "R_Start 200" "H 1239" "R_Mode 22" "BuffThr 88" "R 0" "bwuse 0" "maxW 16" "PreSet 0" "V 0" \
  "Side 0" "CalAlg 0" "dL 0" "dR 0" "dT 0" "dB 0" "maxOn 0" "BeepOn 0" "DotOn 0" "spX 0.0" "spY 0.0" \
  "moveThr 3" "HwEntry22 0" "VInfo 0" "Bar 1" "HoldRightClickMode 0" "SignKMode 0" "spare1 0" "spare2 0" \
  "spare3 0" "vendorID 0" "productID 0" >"$work/HW.txt"

started=$SECONDS
(cd "$work" && WINEDEBUG=-all,+debugstr timeout 90 wine ZelvoHID.exe >stdout 2>stderr; echo $? >rc) &
pids+=($!)
until [ -s "$work/rc" ]; do
  [ $((SECONDS - started)) -lt 100 ] || fail "ZelvoHID did not end"
  sleep 0.2
done
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
for line in "ZelvoHID running stand alone!" "ZelvoHID Exit"; do
  grep -aq "$line" "$work/stderr" || fail "no \"$line\""
done
grep -aq "Connected!" "$work/stderr" && fail "connected without a board"
echo "ok: stand alone, no board, \"ZelvoHID Exit\", exit code 0 ($((SECONDS - started)) s)"
