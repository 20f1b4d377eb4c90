#!/usr/bin/python3
"""Writes the picture fixtures of tests/cases/png.case into this folder, and prints the tile bytes
that the cases expect (worked out here, from the pixels, without the assembler).

Every good picture is the same 21 x 17 picture at one depth: pixel (x, y) has the value
v = (3x² + xy + 7y + y² div 3) mod 251, and at a depth of n colours its colour index is v mod n.
For each depth the PCX twin (1 plane of 1 bit, 2 planes, 4 planes, or 8 bits run-length encoded)
is written here; the PNG files come from Pillow (indexed, and greyscale of 1 and 8 bits), from
ImageMagick's convert (greyscale of 2 and 4 bits, the interlaced greyscale file) and from pypng (the
interlaced indexed file). The refused files are good files damaged on purpose, each as described in
write_bad below.

Needs the Debian packages python3-pil, python3-png and imagemagick.
Usage: /usr/bin/python3 make_pictures.py
"""
import os
import struct
import subprocess
import sys
import zlib

# The run-length encoder of the example's picture maker, so both write the same runs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from make_tiles import encode_line as pcx_runs  # noqa: E402

import png
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 21, 17
DEPTHS = (1, 2, 4, 8)


def value(x, y):
    return (3 * x * x + x * y + 7 * y + y * y // 3) % 251


def indexes(depth):
    """The picture's colour indexes at a depth, row by row."""
    return [value(x, y) % (1 << depth) for y in range(HEIGHT) for x in range(WIDTH)]


def path(name):
    return os.path.join(HERE, name)


# ---- PCX twins --------------------------------------------------------------------------------

def pcx_header(bits, planes, line_bytes):
    header = bytearray(128)
    header[0:4] = bytes([0x0A, 5, 1, bits])                  # maker, version, run-length, bits
    header[8:12] = struct.pack("<HH", WIDTH - 1, HEIGHT - 1)
    header[65] = planes
    header[66:68] = struct.pack("<H", line_bytes)
    return header


def write_pcx(depth, name):
    """8 bits: one byte per pixel; fewer: 1-bit planes, plane p holding bit p of each index. Lines
    are padded to an even length with zeros."""
    pixels = indexes(depth)
    rows = [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
    data = bytearray()
    if depth == 8:
        line_bytes = WIDTH + 1
        header = pcx_header(8, 1, line_bytes)
        for row in rows:
            data += pcx_runs(bytes(row) + b"\0")
    else:
        line_bytes = 4
        header = pcx_header(1, depth, line_bytes)
        for row in rows:
            for plane in range(depth):
                line = bytearray(line_bytes)
                for x, index in enumerate(row):
                    if index >> plane & 1:
                        line[x // 8] |= 0x80 >> (x % 8)
                data += pcx_runs(line)
    with open(path(name), "wb") as f:
        f.write(bytes(header + data))


# ---- PNG files --------------------------------------------------------------------------------

def palette(colours):
    """That many distinct colours, as Pillow takes them (r, g, b, ...): a pixel editor's palette is
    in no order of brightness."""
    first = [20, 12, 28, 200, 40, 40, 60, 180, 60, 240, 220, 120]
    rest = [(i * 37 + 11) % 256 if c == 0 else (i * 91 + 5 * c) % 256 for i in range(4, 256) for c in range(3)]
    return (first + rest)[:3 * colours]


def write_indexed(depth, name):
    image = Image.new("P", (WIDTH, HEIGHT))
    image.putpalette(palette(1 << depth))
    image.putdata(indexes(depth))
    image.save(path(name), bits=depth)


def write_grey(depth, name):
    """Grey levels equal to the indexes: Pillow for 1 and 8 bits, convert for 2 and 4 (from levels
    scaled to 8 bits)."""
    scale = 255 // ((1 << depth) - 1)
    if depth in (1, 8):
        image = Image.new("1" if depth == 1 else "L", (WIDTH, HEIGHT))
        image.putdata([i * scale for i in indexes(depth)])
        image.save(path(name))
        return
    source = path("grey-source.png")
    image = Image.new("L", (WIDTH, HEIGHT))
    image.putdata([i * scale for i in indexes(depth)])
    image.save(source)
    subprocess.run(["convert", source, "-depth", str(depth), "-define", "png:exclude-chunks=date,time",
                    path(name)], check=True)
    os.remove(source)


def write_interlaced_indexed(depth, name):
    """Adam7-interlaced, by pypng (convert would put the palette in the order the colours first
    appear)."""
    colours = palette(1 << depth)
    writer = png.Writer(WIDTH, HEIGHT, palette=[tuple(colours[i:i + 3]) for i in range(0, len(colours), 3)],
                        bitdepth=depth, interlace=True)
    pixels = indexes(depth)
    with open(path(name), "wb") as f:
        writer.write(f, [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)])


def write_interlaced_grey(source, name):
    """An Adam7-interlaced copy of an 8-bit greyscale file."""
    subprocess.run(["convert", path(source), "-interlace", "PNG", "-define", "png:color-type=0", "-define",
                    "png:bit-depth=8", "-define", "png:exclude-chunks=date,time", path(name)], check=True)


def chunks(data):
    """The chunks of a PNG file: (offset, length, type)."""
    pos, out = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        out.append((pos, length, kind))
        pos += 12 + length
    return out


def header_of(name):
    """(width, height, depth, colour type, interlace) of a PNG file."""
    with open(path(name), "rb") as f:
        data = f.read()
    return struct.unpack(">IIBBxxB", data[16:29])


# ---- Damaged and refused files ----------------------------------------------------------------

def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def first(data, kind):
    return next(c for c in chunks(data) if c[2] == kind)


def damaged(data, how):
    data = bytearray(data)
    pos, length, _ = first(data, b"IDAT")
    if how == "crc":                      # one byte of the compressed data changed, its CRC kept
        data[pos + 8 + length // 2] ^= 0x20
    elif how == "truncated":              # the file cut in the middle of its image data
        del data[pos + 8 + length // 2:]
    elif how == "chunk":                  # the image data's length field says 16 MB
        data[pos:pos + 4] = struct.pack(">I", 16 << 20)
    elif how == "invalid":                # the compressed data's header broken, the CRC made right
        data[pos + 8] = 0x00
        data[pos + 8 + length:pos + 12 + length] = struct.pack(">I", zlib.crc32(bytes(data[pos + 4:pos + 8 + length])))
    return bytes(data)


def resized(width, height, name):
    image = Image.new("P", (width, height))
    image.putpalette(palette(4))
    image.save(path(name), bits=2)


def write_bad():
    with open(path("indexed2.png"), "rb") as f:
        good = f.read()
    for how in ("crc", "truncated", "chunk", "invalid"):
        with open(path(f"bad-{how}.png"), "wb") as f:
            f.write(damaged(good, how))
    Image.new("RGB", (16, 16), (200, 30, 30)).save(path("bad-rgb.png"))
    Image.new("I;16", (16, 16), 1000).save(path("bad-grey16.png"))
    resized(800, 601, "bad-tall.png")
    resized(14, 16, "bad-narrow.png")
    # A header that claims 100000 x 100000 pixels, with nothing after it but the end.
    ihdr = struct.pack(">IIBBBBB", 100000, 100000, 2, 3, 0, 0, 0)
    with open(path("bad-huge.png"), "wb") as f:
        f.write(good[:8] + chunk(b"IHDR", ihdr) + chunk(b"IEND", b""))


# ---- The expected tiles -----------------------------------------------------------------------

def tiles(depth, x0, y0, columns, rows):
    """The bytes of columns x rows tiles from pixel (x0, y0), in .INCCHR's order; the rounded-up
    column 21 is colour 0."""
    pixels = indexes(depth)
    out = bytearray()
    for ty in range(rows):
        for tx in range(columns):
            planes = [0] * 16
            for r in range(8):
                for c in range(8):
                    x, y = x0 + 8 * tx + c, y0 + 8 * ty + r
                    p = pixels[y * WIDTH + x] if x < WIDTH else 0
                    if p & 1:
                        planes[r] |= 0x80 >> c
                    if p & 2:
                        planes[8 + r] |= 0x80 >> c
            out += bytes(planes)
    return out


def main():
    for depth in DEPTHS:
        write_pcx(depth, f"planes{depth}.pcx" if depth < 8 else "bytes8.pcx")
        write_indexed(depth, f"indexed{depth}.png")
        write_grey(depth, f"grey{depth}.png")
    write_interlaced_indexed(2, "interlaced2.png")
    write_interlaced_grey("grey8.png", "interlaced8.png")
    write_bad()
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".png"):
            print(name, os.path.getsize(path(name)), "bytes", header_of(name) if "bad-" not in name else "")
    for depth in DEPTHS:
        block = tiles(depth, 0, 0, 2, 2) + tiles(depth, 6, 1, 2, 2)
        print(f"# {depth} bits: the whole picture, then 2 x 2 tiles from pixel (6, 1)")
        for i in range(0, len(block), 16):
            print(" ".join(f"{b:02X}" for b in block[i:i + 16]))


if __name__ == "__main__":
    main()
