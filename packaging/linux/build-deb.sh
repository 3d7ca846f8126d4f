#!/usr/bin/env bash
# Builds the Linux package from a build tree's Linux programs:
#   build-deb.sh PROGRAM_DIR SKIN_DIR VERSION OUTPUT.deb
# PROGRAM_DIR holds zelvo, zelvohid, zelvocom and zelvoctl (the product
# build, never the loopback one). Prints the package's contents.
set -euo pipefail
programs=$1 skins=$2 version=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data

stage=$(mktemp -d)
chmod 0755 "$stage"
trap 'rm -rf "$stage"' EXIT
lib=$stage/usr/lib/zelvo
install -d "$lib/skin" "$stage/usr/bin" "$stage/usr/lib/systemd/user" "$stage/etc/xdg/autostart" \
  "$stage/usr/lib/udev/rules.d" "$stage/usr/lib/modules-load.d" "$stage/usr/share/doc/zelvo" "$stage/DEBIAN"
for program in zelvo zelvohid zelvocom zelvoctl; do
  install -m 0755 "$programs/$program" "$lib/$program"
  strip --strip-unneeded "$lib/$program"
done
install -m 0644 "$data/HW.txt" "$data/refN.txt" "$lib/"
install -m 0644 "$skins"/*.png "$lib/skin/"
ln -s ../lib/zelvo/zelvoctl "$stage/usr/bin/zelvoctl"
install -m 0644 "$here/zelvo.service" "$stage/usr/lib/systemd/user/zelvo.service"
install -m 0644 "$here/zelvo.desktop" "$stage/etc/xdg/autostart/zelvo.desktop"
install -m 0644 "$here/70-zelvo.rules" "$stage/usr/lib/udev/rules.d/70-zelvo.rules"
install -m 0644 "$here/zelvo-modules.conf" "$stage/usr/lib/modules-load.d/zelvo.conf"
printf 'Zelvo whiteboard drivers for Linux, version %s.\nSee docs/linux.md in the source.\n' "$version" \
  >"$stage/usr/share/doc/zelvo/README"
install -m 0755 "$here/postinst" "$stage/DEBIAN/postinst"
echo /etc/xdg/autostart/zelvo.desktop >"$stage/DEBIAN/conffiles"

architecture=$(dpkg --print-architecture)
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: zelvo-whiteboard
Version: $version
Architecture: $architecture
Maintainer: Whiteboard driver team <drivers@localhost>
Installed-Size: $size
Depends: libc6, libstdc++6, libudev1, libx11-6, libxtst6, libxrandr2, libsdl2-2.0-0, libsdl2-image-2.0-0, libsdl2-ttf-2.0-0, fonts-wqy-microhei | fonts-noto-cjk
Section: misc
Priority: optional
Description: drivers for the camera-based interactive whiteboard receiver
 The supervisor (zelvo) finds the receiver on USB or behind a serial
 bridge and keeps its driver (zelvohid, zelvocom) running; the pen moves
 and clicks the pointer through uinput or XTest. zelvoctl starts and stops
 them, shows their status and runs the 9- or 12-point calibration screen.
CONTROL

mkdir -p "$(dirname "$output")"
dpkg-deb --root-owner-group --build "$stage" "$output" >/dev/null
echo "built $output"
dpkg-deb --contents "$output"
