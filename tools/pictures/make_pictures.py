#!/usr/bin/env python3
"""Draws every picture of the tray application from code: the status and
menu icons, the 9- and 12-point grid pictures, the About banner and the four
calibration skins. Nothing is read from elsewhere; the same input always
gives the same bytes.

usage: make_pictures.py RESOURCE_DIR [--previews PREVIEW_DIR]

RESOURCE_DIR receives the .ico and .bmp files the resource script names and
skin/{green,black,red,text}.png; PREVIEW_DIR (for docs/pictures) receives a
PNG of every picture.
"""
import os
import struct
import sys
import zlib

# ---- a small RGBA canvas --------------------------------------------------------

SUBSAMPLES = 4  # per axis, for smooth round edges


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [list(colour) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage=1.0):
        """Paints `colour` (RGB or RGBA) over the pixel with the given coverage."""
        if not (0 <= x < self.width and 0 <= y < self.height) or coverage <= 0:
            return
        r, g, b = colour[:3]
        alpha = (colour[3] / 255 if len(colour) > 3 else 1.0) * min(coverage, 1.0)
        dst = self.pixels[y * self.width + x]
        out_alpha = alpha + dst[3] / 255 * (1 - alpha)
        if out_alpha <= 0:
            return
        for i, src in enumerate((r, g, b)):
            dst[i] = round((src * alpha + dst[i] * dst[3] / 255 * (1 - alpha)) / out_alpha)
        dst[3] = round(out_alpha * 255)

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0 <= x < x1, y0 <= y < y1."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.blend(x, y, colour)

    def shape(self, inside, bounds, colour):
        """Fills the points where inside(x, y) holds, edges smoothed by subsampling."""
        x0, y0, x1, y1 = (int(v) for v in bounds)
        n = SUBSAMPLES
        for y in range(max(0, y0 - 1), min(self.height, y1 + 2)):
            for x in range(max(0, x0 - 1), min(self.width, x1 + 2)):
                hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
                self.blend(x, y, colour, hits / (n * n))

    def disc(self, cx, cy, radius, colour):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2,
                   (cx - radius, cy - radius, cx + radius, cy + radius), colour)

    def ring(self, cx, cy, outer, inner, colour):
        self.shape(lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= outer ** 2,
                   (cx - outer, cy - outer, cx + outer, cy + outer), colour)

    def rounded_rect(self, x0, y0, x1, y1, radius, colour):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            dx = max(x0 + radius - x, 0, x - (x1 - radius))
            dy = max(y0 + radius - y, 0, y - (y1 - radius))
            return dx * dx + dy * dy <= radius * radius
        self.shape(inside, (x0, y0, x1, y1), colour)

    def cross(self, cx, cy, half, thickness, colour):
        """A plus sign centred on the pixel (cx, cy)."""
        t0 = thickness // 2
        self.rect(cx - half, cy - t0, cx + half + 1, cy - t0 + thickness, colour)
        self.rect(cx - t0, cy - half, cx - t0 + thickness, cy + half + 1, colour)

    def text(self, x, y, words, scale, colour):
        """Our 5 x 7 pixel letters, `scale` pixels per dot, one dot between letters."""
        for char in words:
            for row, bits in enumerate(GLYPHS[char]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                                  colour)
            x += 6 * scale

    @staticmethod
    def text_width(words, scale):
        return len(words) * 6 * scale - scale


GLYPHS = {
    " ": ["00000"] * 7,
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "a": ["00000", "00000", "01110", "00001", "01111", "10001", "01111"],
    "b": ["10000", "10000", "10110", "11001", "10001", "10001", "11110"],
    "e": ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "s": ["00000", "00000", "01110", "10000", "01110", "00001", "11110"],
    "v": ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    "x": ["00000", "00000", "10001", "01010", "00100", "01010", "10001"],
}

# ---- file formats ----------------------------------------------------------------


def png_bytes(canvas):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(v for x in range(canvas.width) for v in canvas.pixels[y * canvas.width + x])
                    for y in range(canvas.height))
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def bmp_bytes(canvas):
    """24-bit, bottom-up; transparent pixels come out over white."""
    stride = (canvas.width * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(canvas.height)):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b, a = canvas.pixels[y * canvas.width + x]
            row += bytes(round(c * a / 255 + 255 * (1 - a / 255)) for c in (b, g, r))
        rows.append(bytes(row) + b"\x00" * (stride - len(row)))
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(image), 0, 0, 14 + len(info)) + info + image


def ico_bytes(canvases):
    """Classic DIB entries (32-bit BGRA and an all-zero AND mask), one per size."""
    images = []
    for canvas in canvases:
        size = canvas.width
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for y in reversed(range(size))
                          for p in canvas.pixels[y * size:(y + 1) * size])
        mask = b"\x00" * ((size + 31) // 32 * 4) * size
        images.append(header + pixels + mask)
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        directory += struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


# ---- the pictures ------------------------------------------------------------------

BOARD = (40, 70, 130)
GREY = (150, 150, 150)
GREEN = (40, 200, 60)
AMBER = (255, 176, 32)
RED = (220, 30, 30)
WHITE = (255, 255, 255)


def status_icon(size, spot, dots=0, struck=False):
    """The board seen by the receiver: a light spot on it, busy dots, or a stroke when no driver runs."""
    c = Canvas(size, size)
    s = size / 32
    c.rounded_rect(2 * s, 5 * s, 30 * s, 27 * s, 3 * s, GREY if struck else BOARD)
    c.disc(16 * s, 15 * s, 6 * s, spot)
    for i in range(dots):
        c.disc((9 + 7 * i) * s, 24 * s, 2 * s, WHITE)
    if struck:
        c.shape(lambda x, y: abs((x - 16 * s) + (y - 16 * s)) <= 2.2 * s and 3 * s <= x <= 29 * s,
                (3 * s, 3 * s, 29 * s, 29 * s), RED)
    return c


def calibrate_icon(size):
    c = Canvas(size, size)
    s = size / 32
    c.ring(16 * s, 16 * s, 12 * s, 9 * s, (30, 30, 30))
    c.rect(int(15 * s), int(2 * s), int(17 * s) + 1, int(30 * s), (30, 30, 30))
    c.rect(int(2 * s), int(15 * s), int(30 * s), int(17 * s) + 1, (30, 30, 30))
    c.disc(16 * s, 16 * s, 3.5 * s, RED)
    return c


def settings_icon(size):
    c = Canvas(size, size)
    s = size / 32
    for i, knob in enumerate((10, 22, 14)):  # three sliders
        y = (8 + 8 * i) * s
        c.rect(int(4 * s), int(y - 1.5 * s), int(28 * s), int(y + 1.5 * s), (90, 90, 90))
        c.disc(knob * s, y, 4 * s, (50, 110, 200))
    return c


def about_icon(size):
    c = Canvas(size, size)
    s = size / 32
    c.disc(16 * s, 16 * s, 14 * s, (50, 110, 200))
    c.disc(16 * s, 9 * s, 2.5 * s, WHITE)
    c.rounded_rect(13.5 * s, 13 * s, 18.5 * s, 25 * s, 1.5 * s, WHITE)
    return c


def exit_icon(size):
    c = Canvas(size, size)
    s = size / 32
    c.disc(16 * s, 16 * s, 14 * s, RED)
    c.ring(16 * s, 17 * s, 8.5 * s, 5.5 * s, WHITE)
    c.rect(int(13 * s), int(5 * s), int(19 * s), int(12 * s), RED)  # the gap at the top of the power sign
    c.rounded_rect(14.5 * s, 5 * s, 17.5 * s, 17 * s, 1.5 * s, WHITE)
    return c


def grid_picture(columns, rows):
    """The target layout a calibration shows: rings row by row, a red cross at the centre, the last ring green."""
    width, height = 144, 108
    c = Canvas(width, height, (255, 255, 255, 255))
    c.rect(0, 0, width, 1, GREY), c.rect(0, height - 1, width, height, GREY)
    c.rect(0, 0, 1, height, GREY), c.rect(width - 1, 0, width, height, GREY)
    margin_x, margin_y = 16, 14
    for row in range(rows):
        for col in range(columns):
            x = margin_x + col * (width - 2 * margin_x) / (columns - 1)
            y = margin_y + row * (height - 2 * margin_y) / (rows - 1)
            last = row == rows - 1 and col == columns - 1
            c.ring(x, y, 6, 3.8, GREEN if last else (40, 40, 40))
    c.cross(width // 2, height // 2, 7, 3, RED)
    return c


def about_banner():
    width, height = 468, 63
    c = Canvas(width, height, (0, 0, 0, 255))
    for y in range(height):  # a dark blue sky getting lighter towards the bottom
        shade = y / (height - 1)
        c.rect(0, y, width, y + 1, (round(20 + 30 * shade), round(50 + 60 * shade), round(110 + 90 * shade)))
    # The logo: the board with its light spot, as in the tray icon.
    c.rounded_rect(12, 10, 62, 53, 6, (235, 240, 250))
    c.rounded_rect(16, 14, 58, 49, 4, BOARD)
    c.disc(37, 31, 9, GREEN)
    c.text(80, 14, "Tabrix LT Drivers", 3, WHITE)
    c.text(80 + Canvas.text_width("Tabrix LT Drivers", 3) + 18, 26, "V7.0", 2, (255, 220, 120))
    return c


def target_skin(colour):
    """A target: a ring with a cross through it, 41 x 41, transparent around."""
    c = Canvas(41, 41)
    c.ring(20.5, 20.5, 14, 10, colour)
    c.cross(20, 20, 20, 3, colour)
    return c


def centre_skin():
    c = Canvas(31, 31)
    c.cross(15, 15, 15, 3, RED)
    c.ring(15.5, 15.5, 7, 5, RED)
    return c


def instruction_skin():
    """Text above and below the centre, which stays clear for the red mark."""
    width, height = 720, 200
    c = Canvas(width, height)
    lines = [("TOUCH THE BLINKING TARGET WITH THE PEN", 6), ("PRESS ESC TO ABORT", 172)]
    for words, y in lines:
        c.text((width - Canvas.text_width(words, 3)) // 2, y, words, 3, (70, 70, 70))
    return c


def pictures():
    """(file name, picture kind, canvas or canvases) for everything the program carries."""
    def icon(draw):
        return [draw(32), draw(16)]
    return [
        ("velmora.ico", "ico", icon(lambda n: status_icon(n, (80, 160, 255)))),
        ("no_driver.ico", "ico", icon(lambda n: status_icon(n, (200, 200, 200), struck=True))),
        ("ready.ico", "ico", icon(lambda n: status_icon(n, GREEN))),
        ("busy_1.ico", "ico", icon(lambda n: status_icon(n, AMBER, dots=1))),
        ("busy_2.ico", "ico", icon(lambda n: status_icon(n, AMBER, dots=2))),
        ("busy_3.ico", "ico", icon(lambda n: status_icon(n, AMBER, dots=3))),
        ("calibrate.ico", "ico", icon(calibrate_icon)),
        ("settings.ico", "ico", icon(settings_icon)),
        ("about.ico", "ico", icon(about_icon)),
        ("exit.ico", "ico", icon(exit_icon)),
        ("grid_9.bmp", "bmp", grid_picture(3, 3)),
        ("grid_12.bmp", "bmp", grid_picture(4, 3)),
        ("about_banner.bmp", "bmp", about_banner()),
        ("skin/green.png", "png", target_skin(GREEN)),
        ("skin/black.png", "png", target_skin((0, 0, 0))),
        ("skin/red.png", "png", centre_skin()),
        ("skin/text.png", "png", instruction_skin()),
    ]


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--previews"):
        print(__doc__)
        return 2
    out, previews = argv[1], argv[3] if len(argv) == 4 else None
    writers = {"ico": ico_bytes, "bmp": bmp_bytes, "png": png_bytes}
    for name, kind, picture in pictures():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(writers[kind](picture))
        if previews:
            os.makedirs(previews, exist_ok=True)
            first = picture[0] if isinstance(picture, list) else picture
            with open(os.path.join(previews, name.replace("/", "_").rsplit(".", 1)[0] + ".png"), "wb") as f:
                f.write(png_bytes(first))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
