#!/usr/bin/env bash
# Common set-up for running the Windows programs under Wine: one prefix per
# test run (made by the wine_prefix fixture), a quiet Wine, a headless display.
# Sourced by the Wine checks. Exit code 77 tells ctest a check was skipped.
set -uo pipefail

export WINEPREFIX=${WB_WINE_PREFIX:?WB_WINE_PREFIX not set}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers

skip() {
  echo "SKIPPED: $*"
  exit 77
}

command -v wine >/dev/null || skip "wine is not installed"

# use_locale NAME: the Wine programs run in the Unix locale NAME (zh_TW.UTF-8
# gives the ANSI code page 950, Big5; zh_CN.UTF-8 gives 936, GBK). A locale
# the system lacks is generated from the `locales` package's sources beside
# the prefix (no root needed) and found through LOCPATH; without those
# sources the check skips. Wine takes the code page from the locale its
# wineserver starts in, so any server of the prefix ends first.
use_locale() {
  local name=$1 language=${1%%.*}
  if ! locale -a 2>/dev/null | grep -qix "${language}.utf-\?8"; then
    local dir="${WINEPREFIX%/}-locales"
    if [ ! -f "$dir/$name/LC_CTYPE" ]; then
      command -v localedef >/dev/null || skip "localedef is not installed: cannot generate $name"
      [ -f "/usr/share/i18n/locales/$language" ] ||
        skip "no locale sources for $language (install Debian's locales package)"
      rm -rf "${dir:?}/$name"
      mkdir -p "$dir"
      localedef -i "$language" -f UTF-8 "$dir/$name" >/dev/null 2>&1 ||
        [ -f "$dir/$name/LC_CTYPE" ] || skip "localedef could not generate $name"
    fi
    export LOCPATH=$dir
  fi
  { export LANG=$name LC_ALL=$name; } 2>/dev/null  # bash itself need not find it
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] || skip "the locale $name does not take effect"
  timeout 20 wineserver -k 2>/dev/null
}

# --- helpers of the driver runs --------------------------------------------------

require_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] || skip "no Wine prefix (wine could not start)"
}

require_display_tools() {
  local tool
  for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}

# begin_run: a scratch directory $work for one run; the background processes
# listed in pids end with the script, and the directory goes with them.
begin_run() {
  work=$(mktemp -d)
  pids=()
  started=$SECONDS
  trap end_run EXIT
}
end_run() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/headless_display.sh"

# stage_program EXE NAME ENTRY4: the program as $work/NAME with HW.txt beside
# it, beeps off (ZelvoHID waits out each beep instead). ENTRY4 is the one
# entry the drivers label differently ("BuffThr 88" for ZelvoHID, "YB 800"
# for ZelvoCom).
stage_program() {
  cp "$1" "$work/$2"
  printf '%s\n' "R_Start 200" "H 1239" "R_Mode 22" "$3" "R 0" "bwuse 0" "maxW 16" "PreSet 0" "V 0" "Side 0" \
    "CalAlg 0" "dL 0" "dR 0" "dT 0" "dB 0" "maxOn 0" "BeepOn 0" "DotOn 0" "spX 0.0" "spY 0.0" "moveThr 3" \
    "HwEntry22 0" "VInfo 0" "Bar 1" "HoldRightClickMode 0" "SignKMode 0" "spare1 0" "spare2 0" "spare3 0" \
    "vendorID 0" "productID 0" >"$work/HW.txt"
}

# serve_receiver_on_com1 MODEL [ARGS...]: the receiver model on a pty in
# $work, mapped to COM1 in the registry (Wine rebuilds dosdevices from it)
# and as the dosdevices link itself; its pid is $model_pid.
serve_receiver_on_com1() {
  local model=$1; shift
  "$model" --pty-link "$work/com1" --log "$work/model.log" "$@" 2>"$work/model.err" &
  model_pid=$!
  pids+=($model_pid)
  wait_for 10 "receiver pty" test -e "$work/com1"
  timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/com1" /f >/dev/null 2>&1 ||
    skip "wine could not start (reg add failed)"
  ln -sfn "$work/com1" "$WINEPREFIX/dosdevices/com1"
}

# run_program NAME SECONDS: runs the staged program in the background from
# its directory; standard output to $work/stdout, its debug lines (Wine's
# +debugstr channel, nothing else of Wine's) to $work/stderr, and its exit
# code to $work/rc when it ends.
run_program() {
  (cd "$work" && WINEDEBUG=-all,+debugstr timeout "$2" wine "$1" >stdout 2>stderr; echo $? >rc) &
  pids+=($!)
}

# The program's debug lines, for a failure report.
show_debug_lines() {
  echo "--- driver debug lines (last 40)"
  grep -a 'OutputDebugStringA' "$work/stderr" 2>/dev/null | tail -40
}
