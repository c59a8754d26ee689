#!/usr/bin/env python3
"""Draws the launcher's window icon, the gold emblem on a dark disc, into
quennith.ico (32-bit images of 16, 32 and 48 pixels with their AND masks).
Run it again only when the emblem changes; the .ico is kept in the tree."""
import math
import struct
import sys

GOLD = (0x37, 0xAF, 0xD4)  # blue, green, red
DARK = (0x0D, 0x08, 0x07)
TICKS = [((256, 60), (0, 58)), ((442, 195), (-55, 18)), ((70, 195), (55, 18)),
         ((371, 413), (-34, -47)), ((141, 413), (34, -47))]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def sample(x, y):
    """Colour and coverage of one point of the 512x512 emblem."""
    r = math.hypot(x - 256, y - 256)
    if r <= 64 or abs(r - 150) <= 19:
        return GOLD, 1.0
    for (ax, ay), (dx, dy) in TICKS:
        if segment_distance(x, y, ax, ay, ax + dx, ay + dy) <= 17:
            return GOLD, 1.0
    if r <= 250:
        return DARK, 1.0
    return DARK, 0.0


def image(size):
    grid = 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(grid):
                for sx in range(grid):
                    colour, a = sample((px + (sx + 0.5) / grid) * 512 / size,
                                       (py + (sy + 0.5) / grid) * 512 / size)
                    cover += a
                    for c in range(3):
                        acc[c] += colour[c] * a
            n = grid * grid
            alpha = cover / n
            bgr = [int(round(acc[c] / cover)) if cover else 0 for c in range(3)]
            row.append((bgr, int(round(alpha * 255))))
        rows.append(row)
    colour = b"".join(bytes(bgr + [a]) for row in reversed(rows) for bgr, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "quennith.ico")
