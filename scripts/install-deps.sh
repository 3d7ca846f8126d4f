#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine lacks. Safe to run again: it installs only what is missing.
set -euo pipefail

# ccache: the test command's Windows trees share most of their objects.
native_packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3 clang-format git ccache)
windows_packages=(g++-mingw-w64-i686 mingw-w64-i686-dev)
wine_packages=(wine wine32:i386 xvfb xauth xdotool)
# The tray checks: a tray to dock the icon in, screen captures (xwd) and
# window lists (xwininfo), a font with the Chinese characters, and the
# locale sources from which a check generates zh_TW.UTF-8 (code page 950).
tray_packages=(trayer x11-apps x11-utils fonts-wqy-microhei locales)
# The main job's picture of pen against pointer as PNG (rsvg-convert).
run_packages=(librsvg2-bin)
# Packaging: the MSI (wixl), signing (osslsigncode, and openssl for the
# check's throwaway certificate), the portable zip (zip, and unzip to check it).
packaging_packages=(wixl osslsigncode openssl zip unzip)
# The Linux programs: SDL2 (with its PNG and font libraries) for the
# calibration screen, libudev for device notices, XTest and XRandR for the
# pointer and the screen size; dpkg-deb builds their package.
linux_packages=(libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libudev-dev libxtst-dev libxrandr-dev pkg-config dpkg-dev)
# libFuzzer and the sanitizer runtimes come with Debian's clang.
fuzz_packages=(clang libclang-rt-14-dev)

missing=()
for package in "${native_packages[@]}" "${windows_packages[@]}" "${wine_packages[@]}" "${tray_packages[@]}" \
  "${run_packages[@]}" "${packaging_packages[@]}" "${linux_packages[@]}" "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# Wine's 32-bit half comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
