#!/usr/bin/env python3
"""Writes a program icon: one 32 x 32, 32-bit picture of a pen spot on a board.

usage: make_program_icon.py OUTPUT.ico [SPOT_RRGGBB]

Run once per program; the generated file is committed beside its resource
script (ZelvoHID: green spot 32FF32, Zelvo: amber spot FFB020).
"""
import struct
import sys

SIZE = 32


def pixel(x, y, spot):
    """BGRA of one pixel: a dark blue board with a light spot of colour `spot` (R, G, B)."""
    dx, dy = x - 20, y - 12
    if dx * dx + dy * dy <= 25:
        return (spot[2], spot[1], spot[0], 255)
    if 3 <= x <= 28 and 6 <= y <= 25:
        return (120, 60, 20, 255)
    return (0, 0, 0, 0)


def icon_bytes(spot):
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y, spot)) for x in range(SIZE)))
    mask_row = b"\x00" * ((SIZE + 31) // 32 * 4)
    image = header + b"".join(rows) + mask_row * SIZE
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


if __name__ == "__main__":
    target = sys.argv[1]
    colour = sys.argv[2] if len(sys.argv) > 2 else "32FF32"
    spot = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    with open(target, "wb") as f:
        f.write(icon_bytes(spot))
