#!/usr/bin/env bash
# Helpers of the tray application's Wine checks: Velmora.exe with Zelvo.exe
# and the console helpers in one run directory, a headless desktop with a
# tray (trayer) to dock its icon, clicks where a user clicks, and screen
# captures read by xwd_capture.py. Sourced after wine_env.sh.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

require_tray_tools() {
  require_display_tools
  local tool
  for tool in trayer xwd xwininfo python3; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}

# stage_tray TRAY_BUILD_DIR ZELVO_EXE: the programs beside each other as
# installed, with the skins under skin\ and a HW.txt whose entries 22, 23,
# 25 and 26 the tray copies into the block.
# begin_tray_run: a run of a tray check: its scratch directory, the tray's
# clean-up on exit, and a failure report with the tray's debug lines and
# the shared block as read_block.exe sees it.
begin_tray_run() {
  begin_run
  trap end_tray_run EXIT
}
fail() {
  echo "FAILED: $*"
  show_tray_lines
  [ -f "$work/read_block.exe" ] && echo "--- block: $(helper read_block.exe)"
  exit 1
}

stage_tray() {
  local built=$1 zelvo=$2
  local file
  for file in Velmora.exe read_block.exe report_to_screen.exe control_rect.exe; do
    [ -f "$built/$file" ] || skip "$built/$file was not built (run the windows preset first)"
  done
  [ -f "$zelvo" ] || skip "$zelvo was not built (run the windows preset first)"
  cp "$built"/{Velmora,read_block,report_to_screen,control_rect}.exe "$zelvo" "$work/"
  cp -r "$built/skin" "$work/skin"
  printf '%s\n' "R_Start 200" "H 1239" "R_Mode 22" "BuffThr 88" "R 0" "bwuse 0" "maxW 16" "PreSet 0" "V 0" "Side 0" \
    "CalAlg 0" "dL 0" "dR 0" "dT 0" "dB 0" "maxOn 0" "BeepOn 0" "DotOn 0" "spX 0.0" "spY 0.0" "moveThr 3" \
    "HwEntry22 4" "VInfo 7" "Bar 1" "HoldRightClickMode 1" "SignKMode 1" "spare1 0" "spare2 0" "spare3 0" \
    >"$work/HW.txt"
}

# start_tray_desktop FIRST LAST: the X display and a tray at its bottom right.
start_tray_desktop() {
  start_display "$1" "$2"
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 "trayer panel" sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'
  # One short program first (two wine commands on a fresh server can stall):
  # the dialogs' fonts linked to a font with the Chinese characters, as a
  # Chinese Windows links them to its own.
  link_chinese_font
}

link_chinese_font() {
  local key='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  # REG_MULTI_SZ as hex(7), 8-bit in a REGEDIT4 file: the string and the list end in a zero.
  local fonts
  fonts=$(printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0' | od -An -tx1 -v | tr -s ' \n' ',' |
    sed 's/^,//; s/,$//')
  {
    echo 'REGEDIT4'
    echo
    echo "[$key]"
    local face
    # Tahoma: Wine's menu font, which the owner-drawn tray menu draws its text in.
    for face in "Microsoft Sans Serif" "MS Sans Serif" "Arial" "Tahoma"; do echo "\"$face\"=hex(7):$fonts"; done
  } >"$work/fontlink.reg"
  timeout 60 wine regedit /S "$work/fontlink.reg" >/dev/null 2>&1
}

run_velmora() {
  (cd "$work" && WINEDEBUG=-all,+debugstr timeout "${1:-80}" wine Velmora.exe >velmora.out 2>velmora.err
   echo $? >velmora.rc) &
  pids+=($!)
}

# The console helpers, run from the run directory; their output without CRs.
helper() { (cd "$work" && timeout 30 wine "$@" 2>/dev/null | tr -d '\r'); }

# block_field NAME: one field of the shared block as read_block.exe prints it.
block_field() { helper read_block.exe | tr ' ' '\n' | sed -n "s/^$1=//p"; }
block_is() { [ "$(block_field "$1")" = "$2" ]; }

# geometry_of PATTERN: "X Y WIDTH HEIGHT" of the first X window whose
# xwininfo line matches PATTERN (absolute position).
geometry_of() {
  xwininfo -root -tree | grep -E "$1" | head -1 |
    sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/'
}
window_exists() { xwininfo -root -tree | grep -qE "$1"; }

# The docked icon: Wine's tray window (explorer.exe) inside trayer's panel.
icon_geometry() { geometry_of '\("explorer.exe" "explorer.exe"\) +20x22'; }
# The popup menu: Velmora's unnamed window larger than its hidden 1 x 1 ones.
menu_geometry() { geometry_of '\(has no name\): \("velmora.exe" "velmora.exe"\) +[0-9]{2,}x[0-9]{2,}'; }
icon_docked() { [ -n "$(icon_geometry)" ]; }
menu_shown() { [ -n "$(menu_geometry)" ]; }

# click X Y [BUTTON]: press and release apart, as Wine needs to see both.
click() {
  xdotool mousemove "$1" "$2" mousedown "${3:-1}"
  sleep 0.2
  xdotool mouseup "${3:-1}"
}

click_icon() {
  local x y w h
  read -r x y w h <<<"$(icon_geometry)"
  click $((x + w / 2)) $((y + h / 2)) "$1"
}

# click_control TITLE ID: the centre of a dialog's control.
click_control() {
  local x y w h
  local where
  where=$(helper control_rect.exe "$1" "$2")
  [[ "$where" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]] || fail "no control $2 in \"$1\": $where"
  read -r x y w h _ <<<"$where"
  click $((x + w / 2)) $((y + h / 2))
}

# is_ticked TITLE ID: the check box is ticked.
is_ticked() { [ "$(helper control_rect.exe "$1" "$2" | cut -d' ' -f5)" = 1 ]; }

# capture NAME: the whole screen as $work/NAME.xwd, kept as PNG among the
# test's captures (WB_CAPTURES) when that is set.
capture() {
  xwd -root -silent >"$work/$1.xwd" || fail "xwd could not capture the screen"
  if [ -n "${WB_CAPTURES:-}" ]; then
    mkdir -p "$WB_CAPTURES"
    python3 "$here/xwd_capture.py" "$work/$1.xwd" "$WB_CAPTURES/$1.png"
  fi
}

# pixels NAME X,Y...: the colours "R,G,B" at those points of a capture, one a line.
pixels() {
  local name=$1; shift
  PYTHONPATH="$here" python3 - "$work/$name.xwd" "$@" <<'PY'
import sys
from xwd_capture import Capture
capture = Capture(sys.argv[1])
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    print(",".join(str(v) for v in capture.rgb(x, y)))
PY
}

show_tray_lines() {
  echo "--- debug lines (last 20)"
  python3 "$here/debug_lines.py" "$work/velmora.err" gbk 2>/dev/null | tail -20
}

# end_tray_run: everything of this prefix ends with the check.
end_tray_run() {
  timeout 20 wineserver -k 2>/dev/null
  end_run
}

# colour_count NAME X Y WIDTH HEIGHT R,G,B: how many pixels of that area of a
# capture are within 40 of the colour in every channel.
colour_count() {
  PYTHONPATH="$here" python3 - "$work/$1.xwd" "${@:2}" <<'PY'
import sys
from xwd_capture import Capture
capture = Capture(sys.argv[1])
x0, y0, width, height = (int(v) for v in sys.argv[2:6])
want = [int(v) for v in sys.argv[6].split(",")]
print(sum(all(abs(a - b) <= 40 for a, b in zip(capture.rgb(x, y), want))
          for y in range(y0, y0 + height) for x in range(x0, x0 + width)))
PY
}

# The calibration screen's colours: background, the skins' green, black and red.
GREY=230,230,230
GREEN=40,200,60
BLACK=0,0,0
RED=220,30,30
# pixel_is CAPTURE X Y COLOUR
pixel_is() { [ "$(pixels "$1" "$2,$3")" = "$4" ]; }
screen_open() { window_exists '"SCWCAL_WINDOW": \("velmora.exe"'; }

# open_choice: Calibrate in the icon's menu, as a user opens it.
open_choice() {
  click_icon 3
  wait_for 10 "menu" menu_shown
  read -r mx my mw mh <<<"$(menu_geometry)"
  [ "$mh" = $((4 * 22 + 6)) ] || fail "no Calibrate item at preMode 9 (menu ${mw} x ${mh})"
  click $((mx + mw / 2)) $((my + 3 + 11))  # Calibrate
  wait_for 10 "choice dialog" window_exists '"Tabrix LT Drivers": \("velmora.exe"'
}

# menu_look NAME ITEMS [SELECTED]: menu_look.py on a capture of the open menu.
menu_look() {
  local x y w h
  read -r x y w h <<<"$(menu_geometry)"
  PYTHONPATH="$here" python3 "$here/menu_look.py" "$work/$1.xwd" "$x" "$y" "${@:2}"
}
