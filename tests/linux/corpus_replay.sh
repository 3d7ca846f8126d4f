#!/usr/bin/env bash
# One case of the recording corpus (tests/corpus/CASE: recording.wbrec and
# expected.trace) replayed through the Linux programs of the loopback build:
# receiver-model --replay serves the recording as the same board (USB on the
# loopback wire, serial on a pty), zelvoctl starts the suite (the driver then
# runs on without zelvo, as the simulation replays it), a recorded
# calibration request is written into the block as the tray writes it (the
# replay waits for it: "stepped 1" on the model's control FIFO), and
# every pointer call the driver makes (WB_POINTER_JOURNAL)
# must be the expected trace's, in order; times are not compared, a replay
# in real time has its own.
#
# usage: corpus_replay.sh CASE_DIR LOOPBACK_PROGRAMS receiver-model
source "$(dirname "$0")/linux_env.sh"
case_dir=$1
[ -f "$case_dir/recording.wbrec" ] && [ -f "$case_dir/expected.trace" ] || skip "$case_dir is no corpus case"
check_linux_suite "$2" "$3"
model_help=$("$3" --help 2>&1)
grep -q -- "--replay" <<<"$model_help" || skip "$3 cannot replay recordings"
begin_linux_run
# Who the board is may follow the header, in the recording's first board record.
link=$(head -c 65536 "$case_dir/recording.wbrec" | grep -a -o -m1 'link [a-z]*' | head -1 | cut -d' ' -f2)
screen=$(head -c 65536 "$case_dir/recording.wbrec" | grep -a -o -m1 'screen [0-9]* [0-9]*' | head -1 | cut -d' ' -f2- | tr ' ' x)
[ "${screen:-1024x768}" = 1024x768 ] || skip "the recording's screen is $screen"
if [ "$link" = serial ]; then stage_linux_suite "$2" "YB 800"; else stage_linux_suite "$2" "BuffThr 88"; fi
start_display 301 340
export WB_POINTER_JOURNAL=$work/pointer.trace
: >"$WB_POINTER_JOURNAL"
case "$link" in
  usb) start_receiver "$3" --replay "$case_dir/recording.wbrec" ;;
  serial)
    mkdir "$work/dev"
    export WB_SERIAL_DEVICE_ROOT=$work/dev
    start_receiver "$3" --replay "$case_dir/recording.wbrec" --pty-link "$work/dev/ttyUSB0"
    ;;
  *) fail "the recording names no link it can be served on: ${link:-none}" ;;
esac
# The block as the tray makes it and the driver zelvo chooses; then zelvo
# goes (SIGKILL: its drivers stay), so that the driver meets the recording
# alone, as on the simulated PC, with no watchdog to restart it while the
# recorded board is quiet.
zelvoctl start >/dev/null || fail "zelvoctl start"
wait_for 15 "the driver started" said "进程成功.ondetect"
kill -9 $(pgrep -f "^$work/zelvo$") 2>/dev/null || fail "zelvo was not running"

# A calibration the recording asks for, played into the block as the tray's
# request writes it (the simulation's replay does the same at the recorded
# moment); the replayed board stands still until it hears the request is in
# place, so the driver takes it on the input the recorded driver took it on.
calibrate() {
  python3 - "/dev/shm/zelvo$(tr / . <<<"$XDG_RUNTIME_DIR").ScwMapFile" "$@" <<'PY'
import mmap, struct, sys
columns, rows, margin = (int(v) for v in sys.argv[2:5])
with open(sys.argv[1], "r+b") as f, mmap.mmap(f.fileno(), 0x4000) as block:
    for offset, value in ((0x08, rows), (0xF8, rows), (0xF4, columns), (0x104, margin), (0x100, 1)):
        block[offset:offset + 4] = struct.pack("<i", value)  # CalRows, RefNy, RefNx, sideSpace, then CalibF
PY
}

# At least as long as the expected trace runs (its times count from the
# plug-in), then until the journal has not grown for 10 s; at most 5 minutes.
last_ms=$(grep -v '^#' "$case_dir/expected.trace" | tail -1 | awk '{print $1}')
not_before=$((SECONDS + ${last_ms:-0} / 1000 + 5))
requests=0
last_size=-1 still=0
deadline=$((SECONDS + 300))
while [ $SECONDS -lt $deadline ]; do
  seen=$(grep -c "replay: calibrate" "$work/model.err")
  if [ "$seen" -gt "$requests" ]; then
    requests=$seen
    calibrate $(grep "replay: calibrate" "$work/model.err" | sed -n "${seen}p" | sed 's/.*calibrate //')
    control stepped 1
  fi
  size=$(stat -c %s "$WB_POINTER_JOURNAL")
  if [ "$size" = "$last_size" ]; then still=$((still + 1)); else still=0; fi
  last_size=$size
  [ $still -ge 200 ] && [ $SECONDS -ge $not_before ] && break
  sleep 0.05
done

actions() { grep -v '^#' "$1" | awk '{print $2, $3, $4, $5}'; }
expected=$(actions "$case_dir/expected.trace" | wc -l)
made=$(actions "$WB_POINTER_JOURNAL" | wc -l)
first=$(diff <(actions "$case_dir/expected.trace") <(actions "$WB_POINTER_JOURNAL") | head -4)
[ -z "$first" ] || fail "pointer calls differ from the expected trace ($made made, $expected expected); first difference:
$first"
echo "ok: $(basename "$case_dir"): all $expected pointer calls as expected ($((SECONDS - started)) s)"
