#!/usr/bin/env bash
# The Linux package installed into a fresh root with the real dpkg (its own
# database under the root, maintainer scripts run outside a chroot with
# DPKG_ROOT set), checked, then purged: nothing of it may stay behind.
#
# usage: deb_install.sh PACKAGE.deb
set -uo pipefail
package=$1
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ -f "$package" ] || fail "$package was not built (the linux_deb target builds it)"
command -v dpkg >/dev/null || skip "dpkg is not installed"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
in_root() {
  dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-script-chrootless --force-depends --force-not-root "$@"
}

echo "--- contents"
dpkg-deb --contents "$package" | awk '{print $1, $6, $7, $8}'
fields=$(dpkg-deb --field "$package" Package Version Architecture)
echo "--- $fields" | tr '\n' ' '; echo

in_root --install "$package" >"$root/install.log" 2>&1 || { cat "$root/install.log"; fail "dpkg --install"; }
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' zelvo-whiteboard)
[ "$status" = "install ok installed" ] || fail "status after install: $status"
for file in usr/lib/zelvo/zelvo usr/lib/zelvo/zelvohid usr/lib/zelvo/zelvocom usr/lib/zelvo/zelvoctl \
    usr/lib/zelvo/HW.txt usr/lib/zelvo/refN.txt usr/lib/zelvo/skin/green.png usr/lib/zelvo/skin/black.png \
    usr/lib/zelvo/skin/red.png usr/lib/zelvo/skin/text.png usr/lib/systemd/user/zelvo.service \
    etc/xdg/autostart/zelvo.desktop usr/lib/udev/rules.d/70-zelvo.rules usr/lib/modules-load.d/zelvo.conf; do
  [ -f "$root/$file" ] || fail "/$file not installed"
done
for program in zelvo zelvohid zelvocom zelvoctl; do
  [ -x "$root/usr/lib/zelvo/$program" ] || fail "/usr/lib/zelvo/$program is not executable"
done
[ "$(readlink "$root/usr/bin/zelvoctl")" = ../lib/zelvo/zelvoctl ] || fail "/usr/bin/zelvoctl does not link to the program"
# The installed program runs, and finds every library it needs on this system.
version=$("$root/usr/bin/zelvoctl" version) || fail "the installed zelvoctl does not run"
[ "$version" = "zelvoctl $(dpkg-deb --field "$package" Version)" ] || fail "zelvoctl version says: $version"
missing=$(ldd "$root"/usr/lib/zelvo/zel* | grep -c "not found")
[ "$missing" = 0 ] || fail "$missing libraries not found"
grep -q '^ExecStart=/usr/lib/zelvo/zelvoctl start$' "$root/usr/lib/systemd/user/zelvo.service" || fail "unit's ExecStart"
grep -q '^Exec=/usr/lib/zelvo/zelvoctl start$' "$root/etc/xdg/autostart/zelvo.desktop" || fail "autostart's Exec"
echo "ok: installed, $(dpkg-query --admindir="$root/var/lib/dpkg" -L zelvo-whiteboard | wc -l) paths listed"

in_root --purge zelvo-whiteboard >"$root/purge.log" 2>&1 || { cat "$root/purge.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . -mindepth 1 \( -path ./var -o -path ./install.log -o -path ./purge.log \) -prune -o -print)
[ -z "$left" ] || fail "left after purge: $left"
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' zelvo-whiteboard 2>/dev/null)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "status after purge: $status"
echo "ok: purged, nothing left"
