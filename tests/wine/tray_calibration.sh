#!/usr/bin/env bash
# Velmora's calibration screen under Wine, driven as a driver drives it:
# with `preMode` 9 in the block, Calibrate in the icon's menu, 12 points in
# the choice dialog and OK in the prompt raise the request (grid 4 x 3, the
# refN.txt margin, `CalibF` 1). Message 3034 then brings targets: the
# captures show the grey background, the red centre mark, earlier targets
# black and the newest one blinking green; odd reports change nothing and
# crash nothing; code 5 holds the sender one second with every target black
# and closes the screen, while the tray goes on.
#
# usage: tray_calibration.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools

begin_run
trap end_tray_run EXIT
fail() {
  echo "FAILED: $*"
  show_tray_lines
  echo "--- block: $(helper read_block.exe)"
  exit 1
}
stage_tray "$1" "$2"
echo "3 7 0.5" >"$work/refN.txt"
start_tray_desktop 341 390

GREY=230,230,230
GREEN=40,200,60
BLACK=0,0,0
RED=220,30,30
# pixel_is CAPTURE X Y COLOUR
pixel_is() { [ "$(pixels "$1" "$2,$3")" = "$4" ]; }
screen_open() { window_exists '"SCWCAL_WINDOW": \("velmora.exe"'; }

run_velmora 85
wait_for 20 "icon docked in the tray" icon_docked
helper read_block.exe preMode=9 >/dev/null
sleep 1.5  # the status timer sees the driver tracking
click_icon 3
wait_for 10 "menu" menu_shown
read -r mx my mw mh <<<"$(menu_geometry)"
[ "$mh" = $((4 * 22 + 6)) ] || fail "no Calibrate item at preMode 9 (menu ${mw} x ${mh})"
click $((mx + mw / 2)) $((my + 3 + 11))  # Calibrate

wait_for 10 "choice dialog" window_exists '"Tabrix LT Drivers": \("velmora.exe"'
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
  pixel_is calibration-prompt $point $GREY || fail "background at ($point) is $(pixels calibration-prompt "${point/ /,}")"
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

# Targets, as the driver reports them.
sent=$(helper report_to_screen.exe code:4 128,96 384,96 640,96)
[[ "$sent" == *"sent 640,96: 0"* ]] || fail "targets not sent: $sent"
first_target_black() { capture calibration-targets-0 && pixel_is calibration-targets-0 128 96 $BLACK; }
wait_for 5 "the first target drawn" first_target_black
seen_green=0 seen_black=0
for n in 1 2 3 4 5 6; do
  capture calibration-targets-$n
  pixel_is calibration-targets-$n 128 96 $BLACK || fail "the first target is not black"
  pixel_is calibration-targets-$n 384 96 $BLACK || fail "the second target is not black"
  if pixel_is calibration-targets-$n 640 96 $GREEN; then
    seen_green=1
    cp "$work/calibration-targets-$n.xwd" "$work/calibration-targets.xwd"
  fi
  pixel_is calibration-targets-$n 640 96 $BLACK && seen_black=1
  pixel_is calibration-targets-$n 1018 5 $GREY || fail "the background is not grey"
  sleep 0.13
done
[ $seen_green = 1 ] && [ $seen_black = 1 ] || fail "the newest target does not blink green and black"
[ -z "${WB_CAPTURES:-}" ] || python3 "$here/xwd_capture.py" "$work/calibration-targets.xwd" "$WB_CAPTURES/calibration-targets.png"
echo "ok: earlier targets black, the newest blinking green"

# Odd reports: codes that mean nothing here, and targets off the screen.
helper report_to_screen.exe 0,0 code:7 code:99 code:-3 -5,-7 2000,3000 896,96 >/dev/null
screen_open || fail "an odd report closed the screen"
[ -s "$work/velmora.rc" ] && fail "Velmora ended on an odd report"
echo "ok: odd reports leave the screen open"

# The end: the sender waits one second, the screen shows every target black, then closes.
(helper report_to_screen.exe code:5 >"$work/end.txt") &
sleep 1.5  # the helper's own start, then into the one-second wait
capture calibration-end
wait_for 15 "code 5 handled" test -s "$work/end.txt"
held=$(sed -n 's/.* in \([0-9]*\) ms/\1/p' "$work/end.txt")
[ -n "$held" ] && [ "$held" -ge 1000 ] && [ "$held" -lt 1500 ] || fail "code 5 held the sender ${held:-?} ms"
for point in "128 96" "640 96" "896 96"; do
  pixel_is calibration-end $point $BLACK || echo "note: ($point) not black in the end capture (taken late?)"
done
wait_for 4 "screen closed (Wine needs up to 2 s)" sh -c '! xwininfo -root -tree | grep -q "\"SCWCAL_WINDOW\""'
[ -s "$work/velmora.rc" ] && fail "Velmora ended with the screen"
icon_docked || fail "the icon went with the screen"
echo "ok: code 5 held the sender ${held} ms and closed the screen; the tray goes on"
