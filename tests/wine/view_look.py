#!/usr/bin/env python3
"""Measures the receiver view in a screen capture (xwd): where its camera
frame is drawn, where the live spot is, how much of the screen's outline and
of the targets shows, the verdict's colour, and where the Record button lies.

usage: view_look.py CAPTURE.xwd GRID_WIDTH GRID_HEIGHT [U V]

Prints "key value..." lines: frame L T W H, client X Y, record X Y,
outline N, targets N, verdict inside|outside|unknown, spot X Y or spot none,
and with U V (where the model's camera put the pen) expected X Y and
spot_error PIXELS.
"""
import sys

from xwd_capture import Capture

# ZelvoView's layout (receiverview/win32/main.cpp): the drawing area in the
# client, the panel's left edge, the client's size and the Record button.
AREA_LEFT, AREA_TOP, AREA_WIDTH, AREA_HEIGHT = 16, 16, 620, 568
CLIENT_HEIGHT = 600
RECORD_X, RECORD_Y, RECORD_W, RECORD_H = 656, CLIENT_HEIGHT - 84, 120, 32
CAMERA = (24, 32, 40)
OUTLINE = (40, 200, 80)
TARGET = (255, 210, 0)
INSIDE = (30, 150, 60)
OUTSIDE = (200, 40, 40)


def near(colour, want, slack):
    return all(abs(a - b) <= slack for a, b in zip(colour, want))


def main(argv):
    if len(argv) not in (4, 6):
        sys.exit(__doc__)
    capture = Capture(argv[1])
    grid_width, grid_height = float(argv[2]), float(argv[3])
    camera = [(x, y) for y in range(capture.height) for x in range(capture.width)
              if near(capture.rgb(x, y), CAMERA, 4)]
    if not camera:
        print("frame none")
        return 1
    left, top = min(x for x, _ in camera), min(y for _, y in camera)
    width, height = max(x for x, _ in camera) - left + 1, max(y for _, y in camera) - top + 1
    print("frame", left, top, width, height)
    client_x = left - (AREA_LEFT + (AREA_WIDTH - width) // 2)
    client_y = top - (AREA_TOP + (AREA_HEIGHT - height) // 2)
    print("client", client_x, client_y)
    print("record", client_x + RECORD_X + RECORD_W // 2, client_y + RECORD_Y + RECORD_H // 2)

    inside = [(x, y) for y in range(top, top + height) for x in range(left, left + width)]
    print("outline", sum(near(capture.rgb(x, y), OUTLINE, 40) for x, y in inside))
    print("targets", sum(near(capture.rgb(x, y), TARGET, 30) for x, y in inside))
    spot = [(x, y) for x, y in inside if (lambda c: c[0] > 200 and c[1] < 60 and c[2] < 60)(capture.rgb(x, y))]
    panel = [(x, y) for y in range(client_y, client_y + CLIENT_HEIGHT) for x in range(client_x + 640, client_x + 950)
             if 0 <= x < capture.width and 0 <= y < capture.height]
    green = sum(near(capture.rgb(x, y), INSIDE, 12) for x, y in panel)
    red = sum(near(capture.rgb(x, y), OUTSIDE, 12) for x, y in panel)
    print("verdict", "inside" if green > 1000 else "outside" if red > 1000 else "unknown")
    if spot:
        sx = sum(x for x, _ in spot) / len(spot)
        sy = sum(y for _, y in spot) / len(spot)
        print("spot %.1f %.1f" % (sx, sy))
    else:
        print("spot none")
    if len(argv) == 6:
        scale = width / grid_width
        ex, ey = left + float(argv[4]) * scale, top + float(argv[5]) * scale
        print("expected %.1f %.1f" % (ex, ey))
        if spot:
            print("spot_error %.1f" % (((sx - ex) ** 2 + (sy - ey) ** 2) ** 0.5))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
