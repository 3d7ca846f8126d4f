#!/usr/bin/env python3
"""CPU time of every process of one Wine prefix over a while, and how many
requests each sends to wineserver.

usage: wine_cpu.py --prefix DIR --seconds N --label TEXT [--requests SECONDS]

Every process whose environment names WINEPREFIX=DIR counts, wineserver
included (it serves all of them): utime + stime from /proc/PID/stat at the
start and the end, as ms of CPU per minute and % of one core. With
--requests, wineserver is then traced for that many seconds (strace, which
slows it, so no CPU is measured meanwhile): each request a client thread
sends is one read on that thread's request pipe, and the pipe's other end
tells the process.
"""
import argparse
import collections
import os
import re
import subprocess
import time

TICKS = os.sysconf("SC_CLK_TCK")


def is_wine(name):
    return name.lower().endswith(".exe") or name.startswith("wine")


def prefix_processes(prefix):
    """pid -> short name of every process of the prefix but this script and its shell."""
    wanted = f"WINEPREFIX={prefix}".encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in (os.getpid(), os.getppid()):
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        name = args[0].decode(errors="replace").replace("\\", "/").rsplit("/", 1)[-1] if args and args[0] else "?"
        found[int(entry)] = name
    return found


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except OSError:
        return None


def measure(prefix, seconds):
    processes = prefix_processes(prefix)
    before = {pid: cpu_ticks(pid) for pid in processes}
    time.sleep(seconds)
    rows = []
    for pid, name in sorted(processes.items(), key=lambda item: item[1]):
        after = cpu_ticks(pid)
        if before[pid] is None or after is None:
            continue
        ms = (after - before[pid]) * 1000 / TICKS
        rows.append((name, pid, ms * 60 / seconds))
    return rows


def request_counts(prefix, seconds):
    """Requests per second to wineserver, by process name."""
    processes = prefix_processes(prefix)
    server = next((pid for pid, name in processes.items() if name.startswith("wineserver")), None)
    if server is None:
        return {}
    owner = {}  # pipe inode -> process name
    for pid, name in processes.items():
        if pid == server:
            continue
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
                if link.startswith("pipe:["):
                    owner[link] = name
        except OSError:
            continue
    trace = subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-p", str(server), "-e", "trace=read",
                            "-y", "-qq"], capture_output=True, text=True)
    counts = collections.Counter()
    for line in trace.stderr.splitlines():
        match = re.match(r"read\(\d+<(pipe:\[\d+\])>", line)
        if match:
            counts[owner.get(match.group(1), "other")] += 1
    return {name: count / seconds for name, count in counts.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--label", default="")
    parser.add_argument("--requests", type=float, default=0)
    args = parser.parse_args()
    load = open("/proc/loadavg").read().split()[:3]
    rows = measure(args.prefix, args.seconds)
    print(f"{args.label}: {args.seconds:.0f} s, load average {' '.join(load)} at the start")
    print(f"  {'process':<22} {'pid':>7} {'CPU ms/min':>11} {'% core':>7}")
    total = 0.0
    for name, pid, per_minute in sorted(rows, key=lambda row: not is_wine(row[0])):
        if is_wine(name):
            total += per_minute
        elif per_minute == 0:
            continue
        print(f"  {name:<22} {pid:>7} {per_minute:>11.0f} {per_minute / 600:>7.2f}" +
              ("" if is_wine(name) else "  (outside Wine, not counted)"))
    print(f"  {'Wine processes together':<22} {'':>7} {total:>11.0f} {total / 600:>7.2f}")
    if args.requests:
        counts = request_counts(args.prefix, args.requests)
        print(f"  wineserver requests per second over {args.requests:.0f} s (strace): " +
              ", ".join(f"{name} {rate:.0f}" for name, rate in sorted(counts.items(), key=lambda kv: -kv[1])))


if __name__ == "__main__":
    main()
