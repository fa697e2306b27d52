#!/usr/bin/env python3
"""Where the displays place the picture, worked out apart from velmox for the
end-to-end tests that look at screenshots (the matrix, the terminal graphics
test). As a program: the picture's rectangle in a terminal's window,
"width height x y cell_width cell_height", from a file of the terminal's
"columns rows xpixel ypixel", the grid's corner in the window (two numbers),
the largest image each way, and "composed" (kitty, which composes frames),
"lines" (a terminal that moves sixel images with its lines) or nothing."""

import sys


def picture_layout(room_w, room_h, cw, ch, whole_rows, rows_on_cells=False):
    """The picture's size and corner in a room of whole cells, as the
    displays place it: the largest 4:3 picture, 25 rows of whole pixels
    where that still leaves 240, whole 5 x 6 blocks where those are nearly
    as large, padded to whole cells centred on the room's; for a terminal
    that scrolls its sixel images with its lines, 25 rows of whole lines
    where that keeps two thirds of the height."""
    h = min(room_h, room_w * 3 // 4)
    if whole_rows and h // 25 * 25 >= 240:
        h = h // 25 * 25
    w = min(room_w, (h * 4 + 1) // 3)
    blocks = min(room_w // 1600, room_h // 1200)
    if blocks >= 1 and blocks * 1600 * 10 >= w * 9:
        w, h = blocks * 1600, blocks * 1200
    on_lines = h // (25 * ch) * 25 * ch
    if rows_on_cells and on_lines >= 240 and on_lines * 3 >= h * 2 and on_lines != h:
        h = on_lines
        w = min(room_w, (h * 4 + 1) // 3)
    columns, rows = room_w // cw, room_h // ch
    x = (columns - -(-w // cw)) // 2 * cw
    y = (rows - -(-h // ch)) // 2 * ch
    return w, h, x, y


def terminal_rect(size, limit, composed=False, rows_on_cells=False):
    """The picture's rectangle from the terminal's corner (before its
    border): `size` is the terminal's columns, rows and pixels. `composed`:
    a kitty terminal that composes frames, whose picture is the largest
    whole multiple of 200 x 150 within that one, centred the same way;
    `rows_on_cells`: a terminal that moves sixel images with its lines."""
    columns, rows, xpixel, ypixel = size
    cw, ch = xpixel // columns, ypixel // rows
    room_w = min(columns, limit // cw) * cw
    room_h = min(rows - 1, limit // ch) * ch
    w, h, _, _ = picture_layout(room_w, room_h, cw, ch, True, rows_on_cells)
    if composed:
        steps = min(w // 200, h // 150)
        w, h = steps * 200, steps * 150
    # The image's cells centred on the terminal above its bottom row.
    x = (columns - -(-w // cw)) // 2 * cw
    y = (rows - 1 - -(-h // ch)) // 2 * ch
    return x, y, w, h


def window_rect(width, height):
    w, h, x, y = picture_layout(width, height, 1, 1, False)
    return x, y, w, h


def main():
    size = tuple(map(int, open(sys.argv[1]).read().split()))
    border_x, border_y, limit = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    mode = sys.argv[5] if len(sys.argv) > 5 else ""
    x, y, w, h = terminal_rect(size, limit, mode == "composed", mode == "lines")
    columns, rows, xpixel, ypixel = size
    print(w, h, x + border_x, y + border_y, xpixel // columns, ypixel // rows)


if __name__ == "__main__":
    main()
