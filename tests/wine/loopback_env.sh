#!/usr/bin/env bash
# Helpers of the Wine checks that run the programs of the loopback build
# against receiver-model --loopback. Sourced after wine_env.sh.
#
#   check_suite BUILD MODEL          skips unless the programs and tools were built
#   begin_suite_run                  begin_run, and every Wine process of the run
#                                    ends with the script
#   stage_suite BUILD ENTRY4         Zelvo.exe, ZelvoHID.exe and ZelvoCom.exe side by
#                                    side in $work with HW.txt, and the two tools
#   start_receiver MODEL ARGS...     the server on a free port with the control FIFO
#                                    $work/control; exports WB_LOOPBACK_PORT
#   control LINE                     one line to the server's control FIFO
#   start_block                      shared_block_tool.exe create: the block as the
#                                    tray makes it; "preMode N" lines in $work/block.out
#   start_supervisor                 Zelvo.exe; its lines and its drivers' on
#                                    $work/zelvo.err, its exit code in $work/zelvo.rc
#   premode_is N, driver_runs NAME, said TEXT, lines_said TEXT, mark, since MARK

loopback_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

check_suite() {
  local program
  for program in supervisor/Zelvo.exe hiddriver/ZelvoHID.exe comdriver/ZelvoCom.exe \
                 platform/win32/shared_block_tool.exe supervisor/send_to_window.exe; do
    [ -f "$1/$program" ] || skip "$1/$program was not built (run the windows-loopback preset first)"
  done
  [ -x "$2" ] || skip "$2 was not built"
  command -v python3 >/dev/null || skip "python3 is not installed"
  require_prefix
  require_display_tools
}

# The processes of this run belong to its own prefix: when the script ends,
# so does everything Wine still runs there.
begin_suite_run() {
  begin_run
  trap 'timeout 30 wineserver -k 2>/dev/null; end_run' EXIT
}
# The failure report: the programs' debug lines and what the receiver heard.
fail() {
  echo "FAILED: $*"
  show_suite_lines
  echo "--- commands the receiver received (last 10)"; tail -10 "$work/model.log" 2>/dev/null
  exit 1
}

stage_suite() {
  stage_program "$1/hiddriver/ZelvoHID.exe" ZelvoHID.exe "$2"
  cp "$1/supervisor/Zelvo.exe" "$1/comdriver/ZelvoCom.exe" "$1/platform/win32/shared_block_tool.exe" \
     "$1/supervisor/send_to_window.exe" "$work/"
  # The drivers as Wine lists them among the processes.
  windows_work="Z:$(tr / '\\' <<<"$work")"
}

start_receiver() {
  local model=$1; shift
  "$model" --loopback 0 --control "$work/control" --log "$work/model.log" "$@" 2>"$work/model.err" &
  pids+=($!)
  wait_for 10 "receiver server" grep -q "loopback on 127.0.0.1:" "$work/model.err"
  WB_LOOPBACK_PORT=$(sed -n 's/.*loopback on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/model.err")
  export WB_LOOPBACK_PORT
}

control() { echo "$*" >"$work/control"; }

start_block() {
  (cd "$work" && exec timeout 300 wine shared_block_tool.exe create >block.out 2>/dev/null) &
  pids+=($!)
  wait_for 30 "shared block" grep -q "preMode -1" "$work/block.out"
}

start_supervisor() {
  (cd "$work" && WINEDEBUG=-all,+debugstr timeout 250 wine Zelvo.exe >zelvo.out 2>zelvo.err; echo $? >zelvo.rc) &
  pids+=($!)
}

premode_is() { [ "$(tail -n 1 "$work/block.out" | tr -d '\r')" = "preMode $1" ]; }
driver_runs() { ps -eo args= | grep -Fxq -- "$windows_work\\$1"; }
driver_gone() { ! driver_runs "$1"; }
lines_said() { python3 "$loopback_here/debug_lines.py" "$work/zelvo.err" gbk | grep -cF -- "$1"; }
said() { [ "$(lines_said "$1")" -gt 0 ]; }
said_more() { [ "$(lines_said "$1")" -gt "$2" ]; }  # said_more TEXT N: said more than N times

mark() { date +%s%N; }
since() { awk -v from="$1" -v to="$(date +%s%N)" 'BEGIN { printf "%.1f", (to - from) / 1e9 }'; }
figure() { echo "figure: $1: $2 s"; }  # figure WHAT SECONDS: one step's time, for the log

# The run's story, for a failure report.
show_suite_lines() {
  echo "--- preMode"; tr '\n' ' ' <"$work/block.out" 2>/dev/null; echo
  echo "--- receiver server"; cat "$work/model.err" 2>/dev/null
  echo "--- debug lines of the supervisor and its drivers (GBK, last 40)"
  python3 "$loopback_here/debug_lines.py" "$work/zelvo.err" gbk 2>&1 | tail -40
}
