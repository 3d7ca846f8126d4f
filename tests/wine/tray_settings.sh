#!/usr/bin/env bash
# Velmora's Settings dialog under Wine against the real registry: a Run value
# "Sorvel" longer than its 522-byte buffer opens the dialog unticked; one that
# names the executable by exactly its path opens it ticked; unticking and OK
# leave the value present with an empty text; the paths and check states go
# to the debug output as "Check:%d" lines.
#
# usage: tray_settings.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools

begin_tray_run
stage_tray "$1" "$2"
start_tray_desktop 391 440

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
exe_path="Z:${work//\//\\}\\Velmora.exe"
set_run_value() {
  timeout 30 wine reg add "$run_key" /v Sorvel /d "$1" /f >/dev/null 2>&1 || fail "cannot set the Run value"
}
run_key_text() {
  timeout 30 wine reg query "$run_key" /v Sorvel 2>/dev/null | tr -d '\r' | sed -n 's/.*Sorvel *REG_SZ *//p'
}
settings_open() { window_exists '"設置": \("velmora.exe"'; }

open_settings() {
  click_icon 3
  wait_for 10 "menu" menu_shown
  read -r mx my mw mh <<<"$(menu_geometry)"
  click $((mx + mw / 2)) $((my + 3 + 11))  # Settings (no driver: the first item)
  wait_for 10 "settings dialog" settings_open
}
settings_closed() { ! window_exists '"設置": \("velmora.exe"'; }

set_run_value "$exe_path$(printf 'x%.0s' $(seq 300))"
run_velmora 80
wait_for 20 "icon docked in the tray" icon_docked
open_settings
is_ticked "設置" 1005 && fail "a Run value too long for the buffer ticked the box"
click_control "設置" 2  # Cancel: the registry is asked again next time
wait_for 10 "settings closed" settings_closed
echo "ok: a Run value longer than 260 characters opens the box unticked"

set_run_value "$exe_path"
open_settings
is_ticked "設置" 1005 || fail "the Run value names this program, the box is not ticked"
echo "ok: a Run value with exactly this path opens the box ticked"

click_control "設置" 1005
is_ticked "設置" 1005 && fail "a click did not untick the box"
click_control "設置" 1  # OK
wait_for 10 "settings closed" settings_closed
timeout 30 wine reg query "$run_key" /v Sorvel >/dev/null 2>&1 || fail "the Run value is gone"
[ -z "$(run_key_text)" ] || fail "the Run value still holds \"$(run_key_text)\""
echo "ok: autorun off leaves \"Sorvel\" present and empty"

lines=$(python3 "$here/debug_lines.py" "$work/velmora.err" | tr '\n' '|')
want="$exe_path||Check:0|$exe_path|$exe_path|Check:1|Check:0|Check:0|"
[[ "$lines" == *"$want"* ]] || fail "debug lines: want $want in $lines"
echo "ok: the debug lines: the path and no value (too long), Check:0; the path twice, Check:1, Check:0, Check:0"
