#!/usr/bin/env bash
# The MSI package under Wine's msiexec, silently, as an IT department runs it:
# - /i puts the programs, skins and data files under Program Files, the
#   Start-menu entry, and the Run value "Sorvel" naming the installed tray;
# - the installed Velmora.exe creates the shared block and starts Zelvo.exe
#   from the install folder;
# - a package with a higher version replaces it: one entry among the
#   installed programs, with the new version;
# - /x removes the files, the Start-menu entry and the Run value;
# - ADDLOCAL=Suite installs everything but the Run value.
# Each msiexec run's time is printed.
#
# usage: msi_install.sh WINDOWS_BUILD_DIR
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools
command -v wixl >/dev/null || skip "wixl is not installed"
built=$1
root=$(cd "$here/../.." && pwd)
[ -f "$built/tray/read_block.exe" ] || skip "$built was not built (run the windows preset first)"

begin_run
trap 'uninstall_all; end_tray_run' EXIT
fail() {
  echo "FAILED: $*"
  show_tray_lines
  exit 1
}

product="Tabrix LT Drivers"
install_dir="$WINEPREFIX/drive_c/Program Files/$product"
installed_velmora="C:\\Program Files\\$product\\Velmora.exe"
# Windows puts a per-machine package's Start-menu entry among all users'
# programs; Wine's msiexec puts it among the installing user's.
menu_entries=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product/$product.lnk"
  "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product/$product.lnk")
menu_entry_exists() {
  local entry
  for entry in "${menu_entries[@]}"; do [ -f "$entry" ] && grep -aq 'Velmora\.exe' "$entry" && return 0; done
  return 1
}
view_entry_exists() {
  local entry
  for entry in "${menu_entries[@]}"; do
    entry="$(dirname "$entry")/Tabrix LT Receiver View.lnk"
    [ -f "$entry" ] && grep -aq 'ZelvoView\.exe' "$entry" && return 0
  done
  return 1
}
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The package at the version of the VERSION file, and one a patch level higher.
read -r old_version < "$root/VERSION"
new_version=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$old_version")
"$root/packaging/build-msi.sh" "$built" "$work/old.msi" || fail "wixl could not build the package"
"$root/packaging/build-msi.sh" "$built" "$work/new.msi" "$new_version" || fail "wixl could not build the newer package"
echo "ok: packages $old_version ($(stat -c %s "$work/old.msi") bytes) and $new_version built"

# msiexec ARGS...: one silent run, its time printed; fails on a non-zero exit.
msiexec() {
  local began=$(date +%s%N) rc
  (cd "$work" && timeout 90 wine msiexec "$@" /qn >/dev/null 2>&1)
  rc=$?
  [ "$rc" = 0 ] || fail "msiexec $* ended with $rc"
  echo "ok: msiexec $* took $((($(date +%s%N) - began) / 1000000)) ms"
}
uninstall_all() {
  for package in new old; do (cd "$work" && timeout 60 wine msiexec /x "$package.msi" /qn >/dev/null 2>&1); done
}
run_value() { timeout 30 wine reg query "$run_key" /v Sorvel 2>/dev/null | tr -d '\r' | sed -n 's/.*Sorvel *REG_SZ *//p'; }
has_run_value() { timeout 30 wine reg query "$run_key" /v Sorvel >/dev/null 2>&1; }
# The DisplayVersion of every installed-programs entry named like the product.
installed_entries() {
  timeout 30 wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk -v product="$product" '
    /^HKEY/ { name = ""; version = "" }
    $1 == "DisplayName" { sub(/.*REG_SZ +/, ""); name = $0 }
    $1 == "DisplayVersion" { sub(/.*REG_SZ +/, ""); version = $0 }
    name == product && version != "" { print version; name = "" }'
}

expect_installed() {
  local file
  for file in Velmora.exe Zelvo.exe ZelvoHID.exe ZelvoCom.exe ZelvoView.exe; do
    [ -f "$install_dir/$file" ] || fail "$file is not installed"
  done
  cmp -s "$built/tray/Velmora.exe" "$install_dir/Velmora.exe" || fail "the installed Velmora.exe differs from the build"
  for file in green black red text; do
    cmp -s "$built/tray/skin/$file.png" "$install_dir/skin/$file.png" || fail "skin\\$file.png is not installed"
  done
  for file in HW.txt refN.txt; do
    cmp -s "$root/packaging/data/$file" "$install_dir/$file" || fail "$file is not installed with its defaults"
  done
  menu_entry_exists || fail "no Start-menu entry for Velmora.exe"
  view_entry_exists || fail "no Start-menu entry for ZelvoView.exe"
}
expect_removed() {
  [ ! -e "$install_dir" ] || fail "left behind: $(cd "$install_dir" && find . -type f | head -5 | tr '\n' ' ')"
  menu_entry_exists && fail "the Start-menu entry is left behind"
  view_entry_exists && fail "the receiver view's Start-menu entry is left behind"
  has_run_value && fail "the Run value is left behind: $(run_value)"
  [ -z "$(installed_entries)" ] || fail "still among the installed programs: $(installed_entries)"
}

start_tray_desktop 441 490
# An earlier check may have left a Run value of its own.
timeout 30 wine reg delete "$run_key" /v Sorvel /f >/dev/null 2>&1

msiexec /i old.msi
expect_installed
[ "$(run_value)" = "$installed_velmora" ] || fail "Run value \"Sorvel\": want $installed_velmora, got '$(run_value)'"
[ "$(installed_entries)" = "$old_version" ] || fail "installed programs: want $old_version, got '$(installed_entries)'"
echo "ok: the files, the Start-menu entry and the Run value are installed"
# The installed programs carry the suite's version, and the pointer-moving
# ones ask for uiAccess (a portable build would not).
for program in Velmora Zelvo ZelvoHID ZelvoCom; do
  strings -el "$install_dir/$program.exe" | grep -qx "$old_version.0" ||
    fail "$program.exe does not carry version $old_version.0"
done
for program in Velmora Zelvo ZelvoHID; do
  grep -aqF 'uiAccess="true"' "$install_dir/$program.exe" || fail "$program.exe's manifest lacks uiAccess=\"true\""
done
echo "ok: the programs carry version $old_version.0; the manifests ask for uiAccess"

# The installed tray, started by its Windows path from another folder.
cp "$built/tray/read_block.exe" "$work/"
(cd "$work" && WINEDEBUG=-all,+debugstr timeout 60 wine "$installed_velmora" >velmora.out 2>velmora.err
 echo $? >velmora.rc) &
pids+=($!)
wait_for 20 "shared block" block_is preMode -1
# A process with the installed Zelvo.exe mapped: Zelvo runs from Program Files.
zelvo_from_install_dir() { [ -n "$(grep -lsF "$install_dir/Zelvo.exe" /proc/[0-9]*/maps)" ]; }
wait_for 20 "Zelvo.exe running from the install folder" zelvo_from_install_dir
wait_for 20 "Zelvo's window \"ZelvoMarlet\"" window_exists '"ZelvoMarlet": \("zelvo.exe"'
timeout 20 wineserver -k 2>/dev/null
wait_for 20 "the tray's end" test -s "$work/velmora.rc"

msiexec /i new.msi
expect_installed
[ "$(installed_entries)" = "$new_version" ] ||
  fail "after the upgrade, installed programs: want one entry $new_version, got '$(installed_entries | tr '\n' ' ')'"
[ "$(run_value)" = "$installed_velmora" ] || fail "after the upgrade the Run value is '$(run_value)'"
echo "ok: $new_version replaced $old_version: one entry among the installed programs"

msiexec /x new.msi
expect_removed
echo "ok: uninstalling removes the files, the Start-menu entry and the Run value"

msiexec /i old.msi ADDLOCAL=Suite
expect_installed
has_run_value && fail "ADDLOCAL=Suite wrote the Run value: $(run_value)"
echo "ok: ADDLOCAL=Suite installs the suite without the Run value"
msiexec /x old.msi
expect_removed
echo "ok: installed and removed again"
