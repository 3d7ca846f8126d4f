#!/usr/bin/env bash
# The receiver view (ZelvoView.exe) beside the loopback suite under Wine
# while a scripted person writes: the programs of the loopback build against
# receiver-model --loopback with a calibrated USB receiver; once ZelvoHID
# tracks, the view shows the camera's frame, the screen's outline and the
# targets, and the verdict; with the pen held still its spot lies within a
# few pixels of where the model's camera put the pen (receiver-model
# --where); Record writes a recording into the documents folder while the
# person writes, and that recording replays natively, through ZelvoHID on
# the simulated PC, to the pointer calls the driver made under Wine; served
# by receiver-model --replay over the loopback wire, it makes the driver
# under Wine call the pointer the same way again.
# Captures are kept as PNG files (WB_CAPTURES).
#
# usage: receiver_view_run.sh LOOPBACK_BUILD receiver-model corpus-tool
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
source "$here/loopback_env.sh"
build=$1
model=$2
corpus_tool=$3
check_suite "$build" "$model"
[ -f "$build/receiverview/ZelvoView.exe" ] || skip "$build/receiverview/ZelvoView.exe was not built"
[ -x "$corpus_tool" ] || skip "$corpus_tool was not built"
command -v xwd >/dev/null || skip "xwd is not installed"

# The type 0x41 grid of ZelvoHID: 342 x 3 by 600 x 1 camera units.
grid_width=1026
grid_height=600

capture() {
  xwd -root -silent >"$work/$1.xwd" || fail "xwd could not capture the screen"
  if [ -n "${WB_CAPTURES:-}" ]; then
    mkdir -p "$WB_CAPTURES"
    python3 "$here/xwd_capture.py" "$work/$1.xwd" "$WB_CAPTURES/$1.png"
  fi
}
look() { (cd "$here" && python3 view_look.py "$work/$1.xwd" "$grid_width" "$grid_height" "${@:2}"); }
value() { sed -n "s/^$1 //p" <<<"$2"; }
click() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mouseup 1
}
window_exists() { xwininfo -root -tree | grep -qE "$1"; }
view_said() { grep -aF "$1" "$work/view.err" | grep -q OutputDebugStringA; }
pen() { printf '%s\n' "$@" >"$work/pen-$SECONDS.txt"; control "script 1 $work/pen-$SECONDS.txt"; }

begin_suite_run
# The failure report names the view's lines too.
eval "suite_$(declare -f fail)"
fail() {
  echo "--- the view's debug lines (last 10)"
  grep -a OutputDebugStringA "$work/view.err" 2>/dev/null | tail -10
  xwininfo -root -tree 2>/dev/null | grep -i "zelvo" | head -5
  suite_fail "$@"
}

start_display 491 540
stage_suite "$build" "BuffThr 88"
cp "$build/receiverview/ZelvoView.exe" "$work/"
# The view's Traditional Chinese texts in a font that has them.
timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Microsoft JhengHei" \
  /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
start_receiver "$model" --usb-board 'USB\VID_2246&PID_0001\6&1A2B3C4&0&1' --calibration-grid 4,3,5
start_block
start_supervisor
wait_for 90 "ZelvoHID at preMode 9" premode_is 9

(cd "$work" && WINEDEBUG=-all,+debugstr timeout 200 wine ZelvoView.exe >view.out 2>view.err; echo $? >view.rc) &
pids+=($!)
wait_for 30 "receiver view window" window_exists '\("[Zz]elvo[Vv]iew\.exe"'
wait_for 20 "verdict from the view" view_said "ZelvoView: verdict inside"

# The pen held still: the spot where the camera puts it.
read -r u v <<<"$("$model" --where 300,200)"
pen "press 300 200" "hold 10000" "lift"
sleep 3
capture view-spot
measured=$(look view-spot "$u" "$v")
echo "$measured" | sed 's/^/    /'
read -r spot_error <<<"$(value spot_error "$measured")"
[ -n "$spot_error" ] || fail "no spot in the view (camera $u $v)"
python3 -c "import sys; sys.exit(0 if $spot_error <= 3 else 1)" || fail "the spot is $spot_error px from the pen"
[ "$(value outline "$measured")" -gt 600 ] || fail "the screen's outline hardly shows"
[ "$(value targets "$measured")" -gt 200 ] || fail "the targets hardly show"
[ "$(value verdict "$measured")" = inside ] || fail "the verdict box is not green"
echo "ok: the spot $spot_error px from where the camera put the pen; outline, targets and verdict shown"
sleep 8  # the pen is lifted

# Record while the person writes, then stop.
read -r record_x record_y <<<"$(value record "$measured")"
click "$record_x" "$record_y"
wait_for 10 "a recording begun" view_said "ZelvoView: recording to "
pen "wait 300" "press 200 150" "move 800 200 1500" "move 700 600 1500" "lift" "wait 400" \
  "press 150 650" "move 900 650 2000" "lift" "wait 400" "tap 512 384" "wait 300" "tap 600 500" "wait 500" \
  "press 100 100" "move 920 680 2000" "lift"
sleep 5
capture view-writing
if [ -n "${WB_CAPTURES:-}" ]; then
  read -r client_x client_y <<<"$(value client "$measured")"
  python3 "$here/xwd_capture.py" "$work/view-writing.xwd" "$WB_CAPTURES/view-window.png" "$client_x" "$client_y" 960 600
fi
sleep 5
click "$record_x" "$record_y"
wait_for 10 "the recording saved" view_said "ZelvoView: recording saved"
windows_path=$(grep -a OutputDebugStringA "$work/view.err" | sed -n 's/.*ZelvoView: recording to \(.*\.wbrec\).*/\1/p' |
  head -1 | sed 's/\\\\/\\/g')
recording=$(timeout 30 winepath -u "$windows_path" 2>/dev/null)
[ -s "$recording" ] || fail "no recording at $windows_path"
echo "ok: recorded $(stat -c %s "$recording") bytes to $windows_path"

# Replayed natively, through ZelvoHID on the simulated PC.
"$corpus_tool" add "$recording" wine-view --corpus "$work/corpus" >"$work/replay.out" 2>&1 ||
  fail "the recording does not replay: $(cat "$work/replay.out")"
cat "$work/replay.out"
grep -q "against the recorded driver's own calls: identical" "$work/replay.out" ||
  fail "the native replay differs from the driver's calls under Wine"
actions=$(grep -vc '^#' "$work/corpus/wine-view/expected.trace")
[ "$actions" -gt 20 ] || fail "only $actions pointer actions recorded"
echo "ok: the recording made under Wine replays natively to the same $actions pointer actions"

close_suite() {
  local answer
  answer=$(timeout 60 wine "$work/send_to_window.exe" ZelvoMarlet close 2>/dev/null | tr -d '\r')
  [ "$answer" = 'sent close to "ZelvoMarlet"' ] || fail "WM_CLOSE to ZelvoMarlet: ${answer:-no answer}"
  wait_for 30 "Zelvo end" test -s "$work/zelvo.rc"
  wait_for 10 "ZelvoHID end" driver_gone ZelvoHID.exe
}
close_suite

# The recording served back by receiver-model --replay on a loopback server
# of its own: the suite under Wine meets the same board again, and the view
# records the driver's pointer calls, which must be those it made the first time.
"$model" --loopback 0 --replay "$recording" 2>"$work/replay-model.err" &
pids+=($!)
wait_for 10 "replay server" grep -q "loopback on 127.0.0.1:" "$work/replay-model.err"
WB_LOOPBACK_PORT=$(sed -n 's/.*loopback on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/replay-model.err")
export WB_LOOPBACK_PORT
recordings_begun() { [ "$(grep -a OutputDebugStringA "$work/view.err" | grep -c "recording to ")" = "$1" ]; }
recordings_saved() { [ "$(grep -a OutputDebugStringA "$work/view.err" | grep -c "recording saved")" = "$1" ]; }
click "$record_x" "$record_y"
wait_for 10 "a second recording begun" recordings_begun 2
rm -f "$work/zelvo.rc"
start_supervisor
wait_for 90 "ZelvoHID at preMode 9 on the replayed board" premode_is 9
sleep 16  # the recorded 12 s of writing, and some
click "$record_x" "$record_y"
wait_for 10 "the second recording saved" recordings_saved 2
second_path=$(grep -a OutputDebugStringA "$work/view.err" | sed -n 's/.*ZelvoView: recording to \(.*\.wbrec\).*/\1/p' |
  tail -1 | sed 's/\\\\/\\/g')
second=$(timeout 30 winepath -u "$second_path" 2>/dev/null)
[ -s "$second" ] || fail "no second recording at $second_path"
comparison=$(python3 - "$here/../../tools/recording" "$recording" "$second" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import wbrec
first, again = ([payload[:12] for kind, _, payload in wbrec.read(path)[1] if kind == "pointer"] for path in sys.argv[2:])
if first == again:
    print("identical", len(first))
else:
    at = next((i for i, (a, b) in enumerate(zip(first, again)) if a != b), min(len(first), len(again)))
    print("differ at pointer call %d of %d (%d replayed)" % (at + 1, len(first), len(again)))
PY
)
[ "${comparison%% *}" = identical ] ||
  fail "under Wine the replayed board gave other pointer calls: $comparison ($(grep -a 'replay:' "$work/replay-model.err"))"
echo "ok: receiver-model --replay under Wine: the driver's ${comparison#identical } pointer calls again"
close_suite
echo "ok: the receiver view beside the loopback suite ($((SECONDS - started)) s)"
