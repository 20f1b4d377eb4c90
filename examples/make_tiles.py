#!/usr/bin/env python3
"""Writes examples/tiles.pcx: a 128x128 picture of 256 tiles for .INCCHR, 8 bits per pixel, run-length
encoded, colours 0-3 with a four-grey palette after the pixel data; and the same picture as
examples/tiles.png, an indexed PNG of 2 bits per pixel with the same four greys (as a pixel editor
saves a picture in indexed mode with 4 colours), written by Pillow (Debian: python3-pil).

Tile row 0 holds the hexadecimal digits 0-F, tile row 1 a set of simple shapes, tile row 2 the same
shapes in colour 2, tile row 3 the shapes of row 1 in colour 3 on colour 1; the other tiles are empty
(colour 0), which keeps the file small. Usage: make_tiles.py [PCX file [PNG file]].
"""
import os
import sys

WIDTH = HEIGHT = 128
GREYS = (0x00, 0x55, 0xAA, 0xFF)          # the palette of colours 0-3

# 5x7 glyphs of the hexadecimal digits, '#' set.
GLYPHS = {
    '0': [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '5': ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    '6': ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    '8': [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    '9': [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    'A': ["..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'D': ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
}


def shape(index, x, y):
    """Colour (0 or 1) of pixel (x, y) of shape number index, each an 8x8 tile."""
    edge = x in (0, 7) or y in (0, 7)
    dx, dy = 2 * x - 7, 2 * y - 7
    shapes = [
        lambda: 0,                                  # empty
        lambda: 1,                                  # solid
        lambda: int(edge),                          # box
        lambda: int(dx * dx + dy * dy <= 49),       # disc
        lambda: int(x + y == 7),                    # rising diagonal
        lambda: int(x == y),                        # falling diagonal
        lambda: (x + y) & 1,                        # checkers
        lambda: int(y % 2 == 0),                    # stripes across
        lambda: int(x % 2 == 0),                    # stripes down
        lambda: int(x in (3, 4) or y in (3, 4)),    # cross
        lambda: int(x >= y),                        # upper triangle
        lambda: int(abs(dx) + abs(dy) <= 7),        # diamond
        lambda: int(edge or x + y == 7),            # crossed box
        lambda: int(x in (3, 4) and y in (3, 4)),   # dot
        lambda: int(y >= 4),                        # lower half
        lambda: int(x < 4),                         # left half
    ]
    return shapes[index]()


def pixel(x, y):
    """Colour index 0-3 of picture pixel (x, y)."""
    tx, ty, px, py = x // 8, y // 8, x % 8, y % 8
    if ty == 0:
        rows = GLYPHS["0123456789ABCDEF"[tx]]
        inside = 1 <= px <= 5 and py <= 6
        return 1 if inside and rows[py][px - 1] == '#' else 0
    if ty in (1, 2):
        return shape(tx, px, py) * ty
    if ty == 3:
        return 1 + 2 * shape(tx, px, py)
    return 0


def encode_line(line):
    """Run-length encodes one scan line (runs do not cross lines)."""
    out = bytearray()
    i = 0
    while i < len(line):
        n = 1
        while i + n < len(line) and line[i + n] == line[i] and n < 63:
            n += 1
        if n > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | n, line[i]])
        else:
            out.append(line[i])
        i += n
    return out


def picture():
    """The whole file: header, encoded scan lines, then the 256-colour palette."""
    header = bytearray(128)
    header[0:4] = bytes([0x0A, 5, 1, 8])                    # maker, version, RLE, 8 bits
    header[8:12] = (WIDTH - 1).to_bytes(2, 'little') + (HEIGHT - 1).to_bytes(2, 'little')
    header[12:16] = (72).to_bytes(2, 'little') * 2           # resolution
    header[65] = 1                                           # planes
    header[66:68] = WIDTH.to_bytes(2, 'little')              # bytes per line
    header[68:70] = (1).to_bytes(2, 'little')                # colour palette
    data = bytearray()
    for y in range(HEIGHT):
        data += encode_line(bytes(pixel(x, y) for x in range(WIDTH)))
    palette = bytearray([0x0C])
    for grey in GREYS:
        palette += bytes([grey] * 3)
    palette += bytes(3 * 252)
    return bytes(header + data + palette)


def write_png(target):
    """The same pixels as an indexed PNG: colour index i is palette entry i."""
    from PIL import Image
    image = Image.new("P", (WIDTH, HEIGHT))
    image.putpalette([grey for grey in GREYS for _ in range(3)])
    image.putdata([pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)])
    image.save(target, bits=2)


def main():
    here = os.path.dirname(__file__)
    pcx = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tiles.pcx")
    png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "tiles.png")
    with open(pcx, "wb") as f:
        f.write(picture())
    write_png(png)


if __name__ == "__main__":
    main()
