#!/usr/bin/env bash
# Velmora's icon and menu under Wine, seen on the screen: the no-driver
# picture at start, the ready picture once `preMode` is 9; a right click on
# the docked icon opens the owner-drawn menu (Settings, About, Exit; with
# Calibrate first while `preMode` is 9), captured with xwd and measured:
# items 22 pixels high, the 25-pixel strip and the fill in their colours,
# icons at (3, 3), text from x + 33, the item under the pointer framed in
# black and filled bluish. A click on Exit ends the program.
#
# usage: tray_menu.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools

begin_tray_run
stage_tray "$1" "$2"
start_tray_desktop 291 340

run_velmora 80
wait_for 20 "icon docked in the tray" icon_docked
sleep 0.5
capture icon-no-driver
read -r ix iy iw ih <<<"$(icon_geometry)"
[ "$(colour_count icon-no-driver "$ix" "$iy" "$iw" "$ih" 220,30,30)" -gt 3 ] ||
  fail "no red stroke in the no-driver icon"
[ "$(colour_count icon-no-driver "$ix" "$iy" "$iw" "$ih" 40,200,60)" = 0 ] || fail "green in the no-driver icon"
echo "ok: the no-driver icon at start"

# preMode -1: three items.
click_icon 3
wait_for 10 "menu" menu_shown
read -r mx my mw mh <<<"$(menu_geometry)"
xdotool mousemove $((mx + mw / 2)) $((my + mh - 3 - 11))  # over Exit
sleep 0.7
capture menu-no-driver
menu_look menu-no-driver 3 2 || fail "the menu without a driver does not look as drawn"
click 200 200  # elsewhere: the menu closes without a choice
menu_closed() { ! menu_shown; }
wait_for 10 "menu closed" menu_closed

# preMode 9, as a tracking driver writes it: the ready icon, Calibrate offered.
helper read_block.exe preMode=9 >/dev/null
sleep 1.5  # the status timer polls once a second
capture icon-ready
[ "$(colour_count icon-ready "$ix" "$iy" "$iw" "$ih" 40,200,60)" -gt 3 ] || fail "no green spot in the ready icon"
echo "ok: the ready icon once preMode is 9"
click_icon 1  # a left-button release opens it too
wait_for 10 "menu" menu_shown
read -r mx my mw mh <<<"$(menu_geometry)"
xdotool mousemove $((mx + mw / 2)) $((my + 3 + 22 + 11))  # over Settings
sleep 0.7
capture menu-ready
menu_look menu-ready 4 1 || fail "the menu with a driver does not look as drawn"
[ "$mh" = $((4 * 22 + 6)) ] || fail "menu window ${mw} x ${mh}, want four items of 22 in a 3-pixel frame"
if [ -n "${WB_CAPTURES:-}" ]; then
  python3 "$here/xwd_capture.py" "$work/menu-ready.xwd" "$WB_CAPTURES/menu-ready-crop.png" \
    $((mx - 16)) $((my - 16)) $((mw + 32 > 1024 - mx + 16 ? 1024 - mx + 16 : mw + 32)) $((768 - my + 16))
fi

click $((mx + mw / 2)) $((my + mh - 3 - 11))  # Exit
wait_for 15 "Velmora's end after Exit" test -s "$work/velmora.rc"
[ "$(cat "$work/velmora.rc")" = 0 ] || fail "exit code $(cat "$work/velmora.rc")"
