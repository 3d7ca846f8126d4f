#!/usr/bin/env bash
# Velmora.exe under Wine with Zelvo.exe beside it: it creates the shared
# block with its start-up values and the four HW.txt values, starts Zelvo
# (its window "ZelvoMarlet" appears), docks its icon in the tray; a second
# copy ends at once and silently; Exit in the icon's menu closes Zelvo and
# ends Velmora after its one-second wait, with exit code 0.
#
# usage: tray_run.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools

begin_tray_run
stage_tray "$1" "$2"
start_tray_desktop 241 290

run_velmora 80
wait_for 20 "shared block" block_is preMode -1
block=$(helper read_block.exe)
for expected in CalRows=0 CommandRequest=0 r18=10 r1C=2 r20=-10031 r50=0 preMode=-1 r88=65280 r8C=10 CalibF=0 \
  sideSpace=5 HwEntry22=4 VInfo=7 HoldRightClickMode=1 SignKMode=1 DriverLiveness=0; do
  [[ " $block " == *" $expected "* ]] || fail "block: want $expected in: $block"
done
echo "ok: the block holds the start-up values and HW.txt entries 22, 23, 25, 26"

wait_for 20 "Zelvo's window \"ZelvoMarlet\"" window_exists '"ZelvoMarlet": \("zelvo.exe"'
wait_for 20 "icon docked in the tray" icon_docked

# A second copy: no window, no supervisor of its own, exit code 0 at once.
mkdir "$work/second"
cp "$work/Velmora.exe" "$work/Zelvo.exe" "$work/HW.txt" "$work/second/"
(cd "$work/second" && timeout 30 wine Velmora.exe >/dev/null 2>&1; echo $? >"$work/second.rc")
[ "$(cat "$work/second.rc")" = 0 ] || fail "second copy: exit code $(cat "$work/second.rc")"
[ "$(xwininfo -root -tree | grep -c '"ZelvoMarlet"')" = 1 ] || fail "the second copy started another Zelvo"
echo "ok: a second Velmora.exe ends at once with exit code 0"

# Exit: Zelvo closes, the icon goes, Velmora ends one second later.
click_icon 3
wait_for 10 "menu" menu_shown
read -r mx my mw mh <<<"$(menu_geometry)"
clicked=$(date +%s%N)
click $((mx + mw / 2)) $((my + mh - 3 - 11))  # the last item: Exit
wait_for 15 "Velmora's end" test -s "$work/velmora.rc"
ended=$(date +%s%N)
[ "$(cat "$work/velmora.rc")" = 0 ] || fail "Velmora's exit code $(cat "$work/velmora.rc")"
window_exists '"ZelvoMarlet"' && fail "Zelvo's window is still there"
python3 "$here/debug_lines.py" "$work/velmora.err" gbk | grep -qF "CZelvoDlg::OnClose()" ||
  fail "Zelvo did not log its close"
elapsed_ms=$(((ended - clicked) / 1000000))
[ "$elapsed_ms" -ge 1000 ] || fail "Velmora ended ${elapsed_ms} ms after Exit, before its one-second wait"
echo "ok: Exit closes Zelvo and ends Velmora with exit code 0 after ${elapsed_ms} ms"
