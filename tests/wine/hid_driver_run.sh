#!/usr/bin/env bash
# ZelvoHID.exe under Wine on a machine without a receiver: it runs stand
# alone (no tray application made the shared block), finds no board on the
# HID bus, takes the orderly stop and ends with exit code 0.
#
# usage: hid_driver_run.sh ZelvoHID.exe
source "$(dirname "$0")/wine_env.sh"
exe=$1
[ -f "$exe" ] || skip "$exe was not built (run the windows preset first)"
require_prefix
require_display_tools

begin_run
fail() {
  echo "FAILED: $*"
  show_debug_lines
  exit 1
}

start_display 141 190
stage_program "$exe" ZelvoHID.exe "BuffThr 88"
run_program ZelvoHID.exe 90
wait_for 100 "driver end" test -s "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
for line in "ZelvoHID running stand alone!" "ZelvoHID Exit"; do
  grep -aq "$line" "$work/stderr" || fail "no \"$line\""
done
grep -aq "Connected!" "$work/stderr" && fail "connected without a board"
echo "ok: stand alone, no board, \"ZelvoHID Exit\", exit code 0 ($((SECONDS - started)) s)"
