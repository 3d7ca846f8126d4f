#!/usr/bin/env python3
"""Writes ZelvoHID.ico: one 32 x 32, 32-bit icon (a pen spot on a board).

Run once; the generated file is committed beside the resource script.
"""
import struct
import sys

SIZE = 32


def pixel(x, y):
    """BGRA of one pixel: a dark blue board with a green light spot."""
    dx, dy = x - 20, y - 12
    if dx * dx + dy * dy <= 25:
        return (50, 255, 50, 255)
    if 3 <= x <= 28 and 6 <= y <= 25:
        return (120, 60, 20, 255)
    return (0, 0, 0, 0)


def icon_bytes():
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    mask_row = b"\x00" * ((SIZE + 31) // 32 * 4)
    image = header + b"".join(rows) + mask_row * SIZE
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "ZelvoHID.ico"
    with open(target, "wb") as f:
        f.write(icon_bytes())
