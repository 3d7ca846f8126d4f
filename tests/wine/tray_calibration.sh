#!/usr/bin/env bash
# Velmora's calibration screen under Wine, driven as a driver drives it:
# with `preMode` 9 in the block, Calibrate in the icon's menu, 12 points in
# the choice dialog and OK in the prompt raise the request (grid 4 x 3, the
# refN.txt margin, `CalibF` 1). Message 3034 then brings targets: the
# captures show the grey background, the red centre mark, earlier targets
# black and the newest one blinking green; odd reports change nothing and
# crash nothing; code 5 holds the sender one second with every target black
# and closes the screen, while the tray goes on. A second run (9 points) is
# aborted with a click on the screen: ignored before the first target, after
# it the screen closes, the request is withdrawn and Zelvo is restarted.
#
# usage: tray_calibration.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools

begin_tray_run
stage_tray "$1" "$2"
echo "3 7 0.5" >"$work/refN.txt"
start_tray_desktop 341 390

zelvo_closes() { python3 "$here/debug_lines.py" "$work/velmora.err" gbk | grep -cF "CZelvoDlg::OnClose()"; }

run_velmora 100
wait_for 20 "icon docked in the tray" icon_docked
helper read_block.exe preMode=9 >/dev/null
sleep 1.5  # the status timer sees the driver tracking
open_choice
click_control "Tabrix LT Drivers" 1004  # 12 points
sleep 0.3
capture grid-choice
click_control "Tabrix LT Drivers" 1  # OK

wait_for 10 "calibration screen" screen_open
wait_for 10 "prompt" window_exists '"提示": \("velmora.exe"'
sleep 0.5
capture calibration-prompt
read -r px py pw ph <<<"$(geometry_of '"提示": \("velmora.exe"')"
[ "$px" = $((512 - pw / 2)) ] || fail "prompt at x = $px, want 512 - ${pw} / 2"
for point in "5 5" "1018 5" "5 700"; do
  pixel_is calibration-prompt $point $GREY ||
    fail "background at ($point) is $(pixels calibration-prompt "${point/ /,}")"
done
pixel_is calibration-prompt 512 384 $RED || fail "no red mark at the centre (512, 384)"
echo "ok: full-screen grey, red centre mark, the prompt centred below it"
block_is CalibF 0 || fail "CalibF raised before the prompt's OK"
click_control "提示" 1  # OK
wait_for 10 "calibration request" block_is CalibF 1
block=$(helper read_block.exe)
for expected in RefNx=4 RefNy=3 CalRows=3 sideSpace=7; do
  [[ " $block " == *" $expected "* ]] || fail "request: want $expected in: $block"
done
echo "ok: the request holds the 4 x 3 grid and the refN.txt margin"
helper read_block.exe CalibF=0 >/dev/null  # a driver takes the request

# Targets, as the driver reports them.
sent=$(helper report_to_screen.exe code:4 128,96 384,96 640,96)
[[ "$sent" == *"sent 640,96: 0"* ]] || fail "targets not sent: $sent"
first_target_black() { capture calibration-targets-0 && pixel_is calibration-targets-0 128 96 $BLACK; }
wait_for 15 "the first target drawn" first_target_black
# The blink's phase at a capture is chance: capture until both phases were
# seen, at uneven intervals so that the captures do not keep step with it.
seen_green=0 seen_black=0 n=0
deadline=$((SECONDS + 15))
while [ $((seen_green + seen_black)) -lt 2 ] && [ $SECONDS -lt $deadline ]; do
  n=$((n + 1))
  capture calibration-targets-$n
  # the two earlier targets, the newest, the background
  read -r first second newest background <<<"$(pixels calibration-targets-$n 128,96 384,96 640,96 1018,5 | tr '\n' ' ')"
  [ "$first $second" = "$BLACK $BLACK" ] || fail "earlier targets not black: $first, $second"
  [ "$background" = $GREY ] || fail "the background is $background"
  if [ "$newest" = $GREEN ]; then
    seen_green=1
    cp "$work/calibration-targets-$n.xwd" "$work/calibration-targets.xwd"
  fi
  [ "$newest" = $BLACK ] && seen_black=1
  sleep "0.0$((n * 37 % 90 + 10))"
done
[ $seen_green = 1 ] && [ $seen_black = 1 ] || fail "the newest target does not blink green and black ($n captures)"
[ -z "${WB_CAPTURES:-}" ] ||
  python3 "$here/xwd_capture.py" "$work/calibration-targets.xwd" "$WB_CAPTURES/calibration-targets.png"
echo "ok: earlier targets black, the newest blinking green"

# Odd reports: codes that mean nothing here, and targets off the screen.
helper report_to_screen.exe 0,0 code:7 code:99 code:-3 -5,-7 2000,3000 896,96 >/dev/null
screen_open || fail "an odd report closed the screen"
[ -s "$work/velmora.rc" ] && fail "Velmora ended on an odd report"
echo "ok: odd reports leave the screen open"

# The end: the sender waits one second, then the screen closes.
helper report_to_screen.exe code:5 >"$work/end.txt"
held=$(sed -n 's/.* in \([0-9]*\) ms/\1/p' "$work/end.txt")
[ -n "$held" ] && [ "$held" -ge 1000 ] && [ "$held" -lt 1500 ] || fail "code 5 held the sender ${held:-?} ms"
wait_for 4 "screen closed (Wine needs up to 2 s)" sh -c '! xwininfo -root -tree | grep -q "\"SCWCAL_WINDOW\""'
[ -s "$work/velmora.rc" ] && fail "Velmora ended with the screen"
icon_docked || fail "the icon went with the screen"
echo "ok: code 5 held the sender ${held} ms and closed the screen; the tray goes on"

# A user's abort: a click on the screen counts only once a target came.
open_choice
click_control "Tabrix LT Drivers" 1  # OK, 9 points
wait_for 10 "prompt" window_exists '"提示": \("velmora.exe"'
click_control "提示" 1
wait_for 10 "calibration request" block_is CalibF 1
block_is RefNx 3 || fail "the second run asked for RefNx $(block_field RefNx), want 3"
click 300 600
sleep 1.5
screen_open || fail "a click before the first target closed the screen"
block_is CalibF 1 || fail "a click before the first target withdrew the request"
echo "ok: before the first target a click on the screen is ignored"
helper report_to_screen.exe 128,96 >/dev/null
click 300 600
wait_for 10 "screen closed by the abort" sh -c '! xwininfo -root -tree | grep -q "\"SCWCAL_WINDOW\""'
wait_for 10 "request withdrawn" block_is CalibF 0
block_is CalRows 0 || fail "CalRows $(block_field CalRows) after the abort, want 0"
wait_for 15 "Zelvo closed" test "$(zelvo_closes)" -ge 1
wait_for 15 "Zelvo started again" window_exists '"ZelvoMarlet": \("zelvo.exe"'
[ -s "$work/velmora.rc" ] && fail "Velmora ended with the abort"
echo "ok: an abort after the first target withdraws the request and restarts Zelvo"
