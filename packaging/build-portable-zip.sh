#!/usr/bin/env bash
# Zips a portable build (WB_PORTABLE=ON): the programs and the receiver view, the skins and
# the data files in one folder that runs from anywhere, unsigned.
# usage: build-portable-zip.sh WINDOWS_BUILD_DIR OUTPUT.zip
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs_dir=$(cd "$1" && pwd)
output=$(realpath -m "$2")
folder_name="TabrixLTDrivers-$(head -1 "$here/../VERSION")-portable"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
folder="$staging/$folder_name"
mkdir -p "$folder/skin"
cp "$programs_dir"/tray/Velmora.exe "$programs_dir"/supervisor/Zelvo.exe \
  "$programs_dir"/hiddriver/ZelvoHID.exe "$programs_dir"/comdriver/ZelvoCom.exe \
  "$programs_dir"/receiverview/ZelvoView.exe "$folder/"
cp "$programs_dir"/tray/skin/{green,black,red,text}.png "$folder/skin/"
cp "$here"/data/HW.txt "$here"/data/refN.txt "$folder/"
rm -f "$output"
(cd "$staging" && zip -q -r -X "$output" "$folder_name")
