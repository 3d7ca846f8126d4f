#!/usr/bin/env bash
# Builds the suite's MSI package from a Windows build tree with wixl.
# usage: build-msi.sh WINDOWS_BUILD_DIR OUTPUT.msi [VERSION]
# VERSION defaults to the VERSION file; the upgrade check passes a higher one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs_dir=$(cd "$1" && pwd)
version=${3:-$(head -1 "$here/../VERSION")}
output=$(realpath -m "$2")

# wixl takes file sources relative to its working folder only: there,
# programs/ is the build tree and data/ the shipped data files.
sources=$(mktemp -d)
trap 'rm -rf "$sources"' EXIT
ln -s "$programs_dir" "$sources/programs"
ln -s "$here/data" "$sources/data"
(cd "$sources" && wixl --arch x86 -D Version="$version" -o "$output" "$here/suite.wxs")
