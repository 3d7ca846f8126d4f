#!/usr/bin/env bash
# Velmora installed in a folder with a Chinese name (白板) on a Traditional
# Chinese system, whose ANSI code page is 950 (Big5): the calibration screen
# still draws its skins from skin\ beside the program — the instruction
# text, the red centre mark and a target the driver reports — where a
# screen that found none would stay plain grey.
#
# usage: tray_chinese_folder.sh TRAY_BUILD_DIR Zelvo.exe
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/tray_env.sh"
require_prefix
require_tray_tools
use_locale zh_TW.UTF-8

begin_tray_run
# The run directory is the folder 白板 inside the scratch directory.
scratch=$work
work="$scratch/白板"
mkdir "$work"
trap 'end_tray_run; rm -rf "$scratch"' EXIT
stage_tray "$1" "$2"
start_tray_desktop 541 590

acp=$(timeout 30 wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  tr -d '\r' | awk '$1 == "ACP" {print $3}')
[ "$acp" = 950 ] || fail "the ANSI code page is ${acp:-?}, want 950 (Big5)"
echo "ok: ANSI code page 950, the programs in $work"

run_velmora 80
wait_for 20 "icon docked in the tray" icon_docked
helper read_block.exe preMode=9 >/dev/null
sleep 1.5  # the status timer sees the driver tracking
open_choice
click_control "Tabrix LT Drivers" 1  # OK, 9 points
wait_for 10 "prompt" window_exists '"提示": \("velmora.exe"'
click_control "提示" 1
wait_for 10 "calibration request" block_is CalibF 1
sent=$(helper report_to_screen.exe 128,96)
[[ "$sent" == *"sent 128,96: 0"* ]] || fail "target not sent: $sent"

target_drawn() {
  capture chinese-folder || return 1
  local at
  at=$(pixels chinese-folder 128,96)
  [ "$at" = $BLACK ] || [ "$at" = $GREEN ]
}
wait_for 15 "the target drawn (skin\\black.png, skin\\green.png)" target_drawn
pixel_is chinese-folder 512 384 $RED || fail "no red centre mark (skin\\red.png) at (512, 384)"
# The instruction's first line, dark grey, 100 pixels above the centre.
text_pixels=$(colour_count chinese-folder 152 284 720 40 70,70,70)
[ "$text_pixels" -gt 200 ] || fail "no instruction text (skin\\text.png): $text_pixels dark pixels"
pixel_is chinese-folder 1018 5 $GREY || fail "the background is $(pixels chinese-folder 1018,5)"
echo "ok: every skin drawn from the folder 白板 ($text_pixels pixels of instruction text)"
