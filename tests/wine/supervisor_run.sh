#!/usr/bin/env bash
# Zelvo.exe under Wine: started while a ZelvoCom.exe runs against the
# receiver model on a pty, it terminates that leftover driver, counts the
# receivers on the USB bus (none under Wine) and writes the counts line; a
# second Zelvo.exe ends at once without a word; WM_CLOSE sent to the window
# titled "ZelvoMarlet" ends the first. Its debug lines decode as GBK.
#
# usage: supervisor_run.sh Zelvo.exe ZelvoCom.exe receiver-model send_to_window.exe
source "$(dirname "$0")/wine_env.sh"
supervisor=$1
driver=$2
model=$3
sender=$4
for built in "$supervisor" "$driver" "$sender"; do
  [ -f "$built" ] || skip "$built was not built (run the windows preset first)"
done
[ -x "$model" ] || skip "$model was not built"
command -v python3 >/dev/null || skip "python3 is not installed"
require_prefix
require_display_tools

begin_run
fail() {
  echo "FAILED: $*"
  echo "--- supervisor debug lines (GBK)"; python3 "$here/debug_lines.py" "$work/zelvo/stderr" gbk 2>&1 | tail -30
  echo "--- driver debug lines"; grep -a 'OutputDebugStringA' "$work/stderr" 2>/dev/null | tail -15
  exit 1
}
here=$(cd "$(dirname "$0")" && pwd)

start_display 191 240

# The leftover driver, running on the receiver behind COM1.
stage_program "$driver" ZelvoCom.exe "YB 800"
"$model" --pty-link "$work/com1" --log "$work/model.log" 2>"$work/model.err" &
pids+=($!)
wait_for 10 "receiver pty" test -e "$work/com1"
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/com1" /f >/dev/null 2>&1 ||
  skip "wine could not start (reg add failed)"
ln -sfn "$work/com1" "$WINEPREFIX/dosdevices/com1"
run_program ZelvoCom.exe 200
wait_for 60 "ZelvoCom tracking" grep -aq '"System running ......"' "$work/stderr"

# The supervisor beside it, in its own run directory.
mkdir "$work/zelvo"
cp "$supervisor" "$work/zelvo/Zelvo.exe"
cp "$driver" "$work/zelvo/ZelvoCom.exe"
(cd "$work/zelvo" && WINEDEBUG=-all,+debugstr timeout 120 wine Zelvo.exe >stdout 2>stderr; echo $? >rc) &
pids+=($!)
zelvo_said() { python3 "$here/debug_lines.py" "$work/zelvo/stderr" gbk | grep -qF -- "$1"; }

wait_for 30 "leftover ZelvoCom closed" zelvo_said "=============关闭 ZelvoCom.exe============="
wait_for 10 "termination reported" zelvo_said "--------------Close ZelvoCom.exe success--------------"
wait_for 20 "ZelvoCom ended" test -s "$work/rc"
wait_for 20 "counts line" zelvo_said 'hidDev = 0, comDev = 0.\n'
python3 "$here/debug_lines.py" "$work/zelvo/stderr" gbk >/dev/null || fail "a debug line is not GBK"
echo "ok: the debug lines decode as GBK"

# A second copy ends at once, silently.
mkdir "$work/second"
cp "$supervisor" "$work/second/Zelvo.exe"
(cd "$work/second" && WINEDEBUG=-all,+debugstr timeout 60 wine Zelvo.exe >stdout 2>stderr; echo $? >rc)
[ "$(cat "$work/second/rc")" = 0 ] || fail "second copy: exit code $(cat "$work/second/rc")"
grep -aq 'OutputDebugStringA' "$work/second/stderr" && fail "the second copy wrote debug lines"
echo "ok: a second Zelvo.exe ends at once without a line ($((SECONDS - started)) s)"

# Closing through the window the tray application uses.
answer=$(timeout 60 wine "$sender" ZelvoMarlet close 2>/dev/null | tr -d '\r')
[ "$answer" = 'sent close to "ZelvoMarlet"' ] || fail "WM_CLOSE to ZelvoMarlet: ${answer:-no answer}"
wait_for 30 "supervisor end" test -s "$work/zelvo/rc"
zelvo_said "CZelvoDlg::OnClose()" || fail "no \"CZelvoDlg::OnClose()\""
[ "$(cat "$work/zelvo/rc")" = 0 ] || fail "exit code $(cat "$work/zelvo/rc")"
echo "ok: WM_CLOSE to ZelvoMarlet ends Zelvo.exe with exit code 0 ($((SECONDS - started)) s)"
