#!/usr/bin/env python3
"""Reads a receiver recording (docs/recording.md) and prints it: the header
as it stands, then one line per record with its time, kind and bytes.

    tools/recording/wbrec.py FILE [--kinds input,pointer]

Also a module: read(path) -> (header dict, [(kind, time_ms, bytes)], truncated)."""
import struct
import sys

KINDS = {1: "input", 2: "output", 3: "calibration-request", 4: "link-lost", 5: "pointer", 6: "missed", 7: "premode",
         8: "board"}


def _varint(data, at):
    value, shift = 0, 0
    while True:
        if at >= len(data):
            raise EOFError
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return value, at
        shift += 7


def read(path):
    data = open(path, "rb").read()
    header, at = {}, 0
    while True:
        end = data.index(b"\n", at)
        line = data[at:end].decode("ascii", "replace").rstrip("\r")
        at = end + 1
        if line == "data":
            break
        key, _, value = line.partition(" ")
        header[key] = value
    if header.get("WBREC") != "1":
        raise ValueError("not a version 1 recording")
    records, truncated = [], False
    while at < len(data):
        try:
            kind = data[at]
            time_ms, next_at = _varint(data, at + 1)
            length, next_at = _varint(data, next_at)
        except EOFError:
            truncated = True
            break
        if next_at + length > len(data):
            truncated = True
            break
        records.append((KINDS.get(kind, "kind-%d" % kind), time_ms, data[next_at:next_at + length]))
        at = next_at + length
    return header, records, truncated


def describe(kind, payload):
    if kind == "pointer":
        return "flags=%04x dx=%d dy=%d" % struct.unpack("<Iii", payload[:12])
    if kind in ("missed", "premode"):
        return str(struct.unpack("<i", payload[:4])[0])
    if kind == "board":
        return " | ".join(line[:60] for line in payload.decode("ascii", "replace").splitlines())
    return payload.hex(" ")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    kinds = set(argv[3].split(",")) if len(argv) > 3 and argv[2] == "--kinds" else None
    header, records, truncated = read(argv[1])
    for key, value in header.items():
        print(key, value)
    for kind, time_ms, payload in records:
        if kinds is None or kind in kinds:
            print("%10.3f %-19s %s" % (time_ms / 1000.0, kind, describe(kind, payload)))
    if truncated:
        print("(the file ends inside a record)")


if __name__ == "__main__":
    main(sys.argv)
