#!/usr/bin/env python3
"""Checks the tray menu in a screen capture against its drawing rules and
prints what it measured.

usage: menu_look.py CAPTURE.xwd MENU_X MENU_Y ITEMS [SELECTED]

MENU_X, MENU_Y: the menu window's top-left corner; ITEMS: how many items it
shows; SELECTED: the index (from 0) of the item under the pointer, if any.
Each item: a 25-pixel strip RGB(219, 216, 209) behind an 18 x 18 icon at
(3, 3), the fill RGB(249, 248, 247) behind the text, which starts at x + 33;
the selected item framed in black and filled with RGB(177, 185, 207).
Exit code 1 with one line per fault.
"""
import sys

from xwd_capture import Capture

STRIP = (219, 216, 209)
FILL = (249, 248, 247)
SELECTED_FILL = (177, 185, 207)
BLACK = (0, 0, 0)
STRIP_WIDTH, ICON_AT, ICON_SIZE, TEXT_AT = 25, 3, 18, 33
ITEM_HEIGHT = 22
# WM_MEASUREITEM answers 200; Windows, and Wine after it, widen owner-drawn
# items by twice the menu font's average character width, so the drawn item
# is that much wider: the first item's measured width holds for all of them.
MEASURED_WIDTH = 200
MAX_FONT_WIDENING = 2 * 16


def run_length(capture, x, y, colour, dx=1, dy=0):
    n = 0
    while 0 <= x < capture.width and 0 <= y < capture.height and capture.rgb(x, y) == colour:
        x, y, n = x + dx, y + dy, n + 1
    return n


def item_origin(capture, menu_x, menu_y):
    """The first item's top-left corner: the first strip pixel inside the menu's frame."""
    for y in range(menu_y, menu_y + 8):
        for x in range(menu_x, menu_x + 8):
            if capture.rgb(x, y) in (STRIP, BLACK) and capture.rgb(x + 1, y + 1) in (STRIP, SELECTED_FILL):
                return x, y
    return None


def check_normal(capture, left, top, width, faults):
    def row_is(y, x0, x1, colour):
        return all(capture.rgb(x, y) == colour for x in range(x0, x1))
    for y in range(top, top + ITEM_HEIGHT):
        if not row_is(y, left, left + ICON_AT, STRIP) or not row_is(y, left + ICON_AT + ICON_SIZE, left + STRIP_WIDTH,
                                                                     STRIP):
            faults.append(f"item at y={top}: strip broken on row {y - top} outside the icon")
            return
        if not row_is(y, left + STRIP_WIDTH, left + TEXT_AT, FILL):
            faults.append(f"item at y={top}: something drawn between the strip and the text on row {y - top}")
            return
    if not row_is(top + 1, left, left + STRIP_WIDTH, STRIP) or not row_is(top + 1, left + STRIP_WIDTH,
                                                                         left + width, FILL):
        faults.append(f"item at y={top}: row 1 is not {STRIP_WIDTH} px of strip and then fill up to {width}")
    icon = sum(capture.rgb(x, y) != STRIP for y in range(top + ICON_AT, top + ICON_AT + ICON_SIZE)
               for x in range(left + ICON_AT, left + ICON_AT + ICON_SIZE))
    if icon < 20:
        faults.append(f"item at y={top}: no icon in its 18 x 18 place ({icon} pixels)")
    text = sum(max(capture.rgb(x, y)) < 128 for y in range(top, top + ITEM_HEIGHT)
               for x in range(left + TEXT_AT, left + width))
    if text < 10:
        faults.append(f"item at y={top}: no text from x + {TEXT_AT}")


def check_selected(capture, left, top, width, faults):
    right, bottom = left + width - 1, top + ITEM_HEIGHT - 1
    frame = [(x, top) for x in range(left, right + 1)] + [(x, bottom) for x in range(left, right + 1)] + \
            [(left, y) for y in range(top, bottom + 1)] + [(right, y) for y in range(top, bottom + 1)]
    if any(capture.rgb(x, y) != BLACK for x, y in frame):
        faults.append(f"selected item at y={top}: no black frame around {width} x {ITEM_HEIGHT}")
    inside = [(left + 1, top + 1), (left + STRIP_WIDTH, top + 1), (right - 1, bottom - 1), (right - 2, top + 11)]
    if any(capture.rgb(x, y) != SELECTED_FILL for x, y in inside):
        faults.append(f"selected item at y={top}: not filled with {SELECTED_FILL}")


def main(argv):
    capture = Capture(argv[1])
    menu_x, menu_y, items = int(argv[2]), int(argv[3]), int(argv[4])
    selected = int(argv[5]) if len(argv) > 5 else None
    origin = item_origin(capture, menu_x, menu_y)
    if not origin:
        print(f"no menu item at ({menu_x}, {menu_y})")
        return 1
    left, top = origin
    faults = []
    width = run_length(capture, left, top + 1, STRIP) + run_length(capture, left + STRIP_WIDTH, top + 1, FILL)
    print(f"first item at ({left}, {top}); strip {run_length(capture, left, top + 1, STRIP)} px {STRIP}, "
          f"fill {FILL}, item {width} px wide")
    if not MEASURED_WIDTH <= width <= MEASURED_WIDTH + MAX_FONT_WIDENING:
        print(f"an item {width} px wide is not the measured {MEASURED_WIDTH} px and the font's widening")
        return 1

    for index in range(items):
        item_top = top + index * ITEM_HEIGHT
        if index == selected:
            check_selected(capture, left, item_top, width, faults)
        else:
            check_normal(capture, left, item_top, width, faults)
    below = top + items * ITEM_HEIGHT
    if capture.rgb(left + width - 3, below) in (STRIP, FILL, SELECTED_FILL):
        faults.append(f"the items go on below {items} x {ITEM_HEIGHT} px")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{items} items of {width} x {ITEM_HEIGHT}" + (f", item {selected} selected" if selected is not None
                                                                  else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
