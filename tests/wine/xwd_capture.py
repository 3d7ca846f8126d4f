#!/usr/bin/env python3
"""Reads a screen capture written by `xwd -root` (X Window Dump, version 7)
and writes PNG files from it; nothing beyond the standard library.

As a module: Capture(path) with .width, .height and .rgb(x, y).
As a program: xwd_capture.py CAPTURE.xwd OUT.png [X Y WIDTH HEIGHT]
"""
import struct
import sys
import zlib

HEADER_FIELDS = 25  # 32-bit big-endian words, the window name follows


class Capture:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:HEADER_FIELDS * 4])
        header_size, version = header[0], header[1]
        if version != 7:
            raise ValueError(f"{path}: xwd version {version}, expected 7")
        self.width, self.height = header[4], header[5]
        byte_order, bits_per_pixel, self.stride = header[7], header[11], header[12]
        colour_count = header[19]
        # 32 (B, G, R, 0) or, as Xvfb's depth-24 screen gives it, 24 packed
        # bits per pixel with each line padded.
        if bits_per_pixel not in (24, 32):
            raise ValueError(f"{path}: {bits_per_pixel} bits per pixel, expected 24 or 32")
        self.pixel_bytes = bits_per_pixel // 8
        self.red_mask, self.green_mask, self.blue_mask = header[14], header[15], header[16]
        self.little_endian = byte_order == 0  # LSBFirst
        self.pixels = data[header_size + colour_count * 12:]

    def _channel(self, value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    def rgb(self, x, y):
        offset = y * self.stride + x * self.pixel_bytes
        raw = self.pixels[offset:offset + self.pixel_bytes]
        value = int.from_bytes(raw, "little" if self.little_endian else "big")
        return (self._channel(value, self.red_mask), self._channel(value, self.green_mask),
                self._channel(value, self.blue_mask))

    def write_png(self, path, x0=0, y0=0, width=None, height=None):
        width = self.width - x0 if width is None else width
        height = self.height - y0 if height is None else height
        rows = b"".join(b"\x00" + bytes(v for x in range(x0, x0 + width) for v in self.rgb(x, y))
                        for y in range(y0, y0 + height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 7):
        print(__doc__)
        sys.exit(2)
    capture = Capture(sys.argv[1])
    region = [int(v) for v in sys.argv[3:]]
    capture.write_png(sys.argv[2], *region)
