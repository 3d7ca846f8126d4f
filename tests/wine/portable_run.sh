#!/usr/bin/env bash
# The portable zip under Wine: unpacked into a folder outside Program Files
# (with a space in its name), its manifests ask for no uiAccess, and its
# Velmora.exe creates the shared block and starts the Zelvo.exe beside it.
#
# usage: portable_run.sh PORTABLE_BUILD_DIR read_block.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools
command -v unzip >/dev/null || skip "unzip is not installed"
zip_file=$(ls "$1"/TabrixLTDrivers-*-portable.zip 2>/dev/null | head -1)
[ -n "$zip_file" ] || skip "no portable zip in $1 (build the windows-portable preset first)"
[ -f "$2" ] || skip "$2 was not built (run the windows preset first)"

begin_tray_run

mkdir "$work/USB stick"
unzip -q "$zip_file" -d "$work/USB stick" || fail "cannot unzip $zip_file"
folder=$(ls -d "$work/USB stick"/*/)
folder=${folder%/}
for file in Velmora.exe Zelvo.exe ZelvoHID.exe ZelvoCom.exe ZelvoView.exe HW.txt refN.txt skin/green.png skin/black.png \
  skin/red.png skin/text.png; do
  [ -f "$folder/$file" ] || fail "the zip lacks $file"
done
for program in Velmora Zelvo ZelvoHID ZelvoView; do
  grep -aqF 'uiAccess="false"' "$folder/$program.exe" || fail "$program.exe's manifest does not say uiAccess=\"false\""
done
echo "ok: the zip holds the programs, skins and data files; the manifests say uiAccess=\"false\""

start_tray_desktop 491 540
cp "$2" "$work/"
(cd "$folder" && WINEDEBUG=-all,+debugstr timeout 60 wine Velmora.exe >"$work/velmora.out" 2>"$work/velmora.err"
 echo $? >"$work/velmora.rc") &
pids+=($!)
wait_for 20 "shared block" block_is preMode -1
zelvo_from_folder() { [ -n "$(grep -lsF "$folder/Zelvo.exe" /proc/[0-9]*/maps)" ]; }
wait_for 20 "Zelvo.exe running from the unzipped folder" zelvo_from_folder
wait_for 20 "Zelvo's window \"ZelvoMarlet\"" window_exists '"ZelvoMarlet": \("zelvo.exe"'
wait_for 20 "icon docked in the tray" icon_docked
