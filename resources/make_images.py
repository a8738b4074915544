#!/usr/bin/env python3
"""Draws Kestrix's images: the six compiled-in pictures, the application
icon (kestrix.ico) and the PNG icons installed into the hicolor theme.

Run by a developer after changing the artwork; the files it writes are kept
in the repository, so building needs neither this script nor any imaging
library. Only the standard library is used, and the output is the same byte
for byte on every run.

    python3 resources/make_images.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# PNG colour types.
PALETTE = 3
RGBA = 6


def png_bytes(width, height, rows, color_type, bit_depth=8, palette=None,
              trns=None):
    """Encodes a non-interlaced PNG. `rows` holds palette indices for a
    palette image and (r, g, b, a) tuples for an RGBA one."""

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in rows:
        assert len(row) == width
        raw.append(0)  # filter type None
        if color_type == PALETTE:
            per_byte = 8 // bit_depth
            for i in range(0, width, per_byte):
                byte = 0
                for j in range(per_byte):
                    value = row[i + j] if i + j < width else 0
                    assert value < (1 << bit_depth)
                    byte = (byte << bit_depth) | value
                raw.append(byte)
        else:
            for pixel in row:
                raw.extend(pixel)
    assert len(rows) == height

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth,
                                      color_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", bytes(trns))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += chunk(b"IEND", b"")
    return out


def write(path, data):
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def coverage(inside, x, y, samples=4):
    """Share of pixel (x, y) covered by the shape `inside(fx, fy)`, measured
    on a samples x samples grid; gives smooth edges without a library."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


# --- A small pixel font: 3 x 5 glyphs, rows separated by blanks. ----------
FONT = {
    "A": ".#. #.# ### #.# #.#", "B": "##. #.# ##. #.# ##.", "C": ".## #.. #.. #.. .##",
    "D": "##. #.# #.# #.# ##.", "E": "### #.. ##. #.. ###", "F": "### #.. ##. #.. #..",
    "G": ".## #.. #.# #.# .##", "H": "#.# #.# ### #.# #.#", "I": "### .#. .#. .#. ###",
    "J": "..# ..# ..# #.# .#.", "K": "#.# #.# ##. #.# #.#", "L": "#.. #.. #.. #.. ###",
    "M": "#.# ### ### #.# #.#", "N": "##. #.# #.# #.# #.#", "O": ".#. #.# #.# #.# .#.",
    "P": "##. #.# ##. #.. #..", "Q": ".#. #.# #.# ##. .##", "R": "##. #.# ##. #.# #.#",
    "S": ".## #.. .#. ..# ##.", "T": "### .#. .#. .#. .#.", "U": "#.# #.# #.# #.# ###",
    "V": "#.# #.# #.# #.# .#.", "W": "#.# #.# ### ### #.#", "X": "#.# #.# .#. #.# #.#",
    "Y": "#.# #.# .#. .#. .#.", "Z": "### ..# .#. #.. ###", "0": "### #.# #.# #.# ###",
    "1": ".#. ##. .#. .#. ###", "2": "##. ..# .#. #.. ###", "3": "##. ..# .#. ..# ##.",
    "4": "#.# #.# ### ..# ..#", "5": "### #.. ##. ..# ##.", "6": ".## #.. ### #.# ###",
    "7": "### ..# .#. .#. .#.", "8": "### #.# ### #.# ###", "9": "### #.# ### ..# ##.",
    "+": "... .#. ### .#. ...", "/": "..# ..# .#. #.. #..",
}


def glyph(ch):
    """The 3 x 5 bitmap of a character as five strings of three cells."""
    rows = FONT[ch].split()
    assert len(rows) == 5 and all(len(r) == 3 for r in rows), ch
    return rows


# --- Button icons of the file list (18 x 18). --------------------------------

def sheet_icon(sign):
    """The Add and Remove buttons share one page with a dog-ear and differ
    only in `sign`, so the pair reads as a set. Index 0 of the palette is
    the transparent background; the paper itself stays opaque white."""
    palette = [(255, 255, 255), (0, 0, 0), (255, 255, 255), (200, 200, 200)]
    trns = [0]  # only index 0 is transparent; later entries stay opaque
    size = 18
    left, right, top, bottom, fold = 3, 14, 1, 16, 4
    cut = right - fold  # x where the folded corner begins

    def in_sheet(x, y):
        return (left <= x <= right and top <= y <= bottom
                and x - y <= cut - top)

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if not in_sheet(x, y):
                row.append(0)
                continue
            edge = any(not in_sheet(x + dx, y + dy)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge or x - y == cut - top:
                row.append(1)
            elif (x == cut and y <= top + fold) or (y == top + fold and x >= cut):
                row.append(1)  # the fold's crease
            elif x > cut and y < top + fold:
                row.append(3)  # the back of the folded corner
            else:
                row.append(2)
        rows.append(row)

    # The sign, two pixels thick, in the lower part of the sheet.
    for y in range(10, 12):
        for x in range(5, 13):
            rows[y][x] = 1
    if sign == "+":
        for y in range(7, 15):
            for x in range(8, 10):
                rows[y][x] = 1
    return png_bytes(size, size, rows, PALETTE, 8, palette, trns)


def clear_icon():
    """Clear List: a stack of list lines, staggered so that it does not
    read as a minus. Two colours only, so a 4-bit palette is enough."""
    size = 18
    rows = [[0] * size for _ in range(size)]
    for n, top in enumerate((3, 8, 13)):
        start = 6 - 2 * n
        for y in range(top, top + 3):
            for x in range(start, start + 10):
                rows[y][x] = 1
    return png_bytes(size, size, rows, PALETTE, 4,
                     [(255, 255, 255), (0, 0, 0)], [0])


# --- The About button's icon (24 x 24, RGBA). --------------------------------

def info_icon():
    """The About button: the usual "i" for information, punched through a
    dark disc so the button face shows in the letter. Soft edges need
    alpha, hence RGBA."""
    size = 24
    ink = (38, 38, 38)

    def disc(fx, fy):
        return (fx - 12) ** 2 + (fy - 12) ** 2 <= 11.5 ** 2

    def letter_i(fx, fy):
        dot = (fx - 12) ** 2 + (fy - 6.5) ** 2 <= 2.0 ** 2
        stem = 10.5 <= fx <= 13.5 and 9.5 <= fy <= 18.5
        return dot or stem

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(lambda fx, fy: disc(fx, fy) and not letter_i(fx, fy),
                         x, y)
            row.append(ink + (round(255 * a),))
        rows.append(row)
    return png_bytes(size, size, rows, RGBA)


# --- The two link pictures of the About box (25 x 25). ----------------------

def bird_logo():
    """Our own drawing for the first About link: a bird built from an
    ellipse, a circle and three triangles. Its edges blend only between
    two colours, so nine palette steps do instead of an alpha channel."""
    size = 25
    blue = (96, 176, 232)
    white = (255, 255, 255)
    levels = 9
    palette = [tuple(round(b + (w - b) * i / (levels - 1))
                     for b, w in zip(blue, white)) for i in range(levels)]

    def triangle(p, a, b, c):
        def side(p1, p2, p3):
            return ((p1[0] - p3[0]) * (p2[1] - p3[1])
                    - (p2[0] - p3[0]) * (p1[1] - p3[1]))
        d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)

    def bird(fx, fy):
        p = (fx, fy)
        body = ((fx - 11.5) / 7.0) ** 2 + ((fy - 14.5) / 4.8) ** 2 <= 1
        head = (fx - 17.0) ** 2 + (fy - 9.5) ** 2 <= 3.2 ** 2
        beak = triangle(p, (19.5, 8.0), (23.0, 9.6), (19.5, 11.0))
        tail = triangle(p, (2.0, 8.5), (7.5, 12.5), (5.0, 16.0))
        wing = triangle(p, (8.0, 13.0), (15.0, 13.0), (10.0, 6.5))
        return body or head or beak or tail or wing

    rows = []
    for y in range(size):
        rows.append([round(coverage(bird, x, y) * (levels - 1))
                     for x in range(size)])
    return png_bytes(size, size, rows, PALETTE, 8, palette)


def project_logo():
    """Our own drawing for the second About link: the host's initials in a
    blocky pixel font on a tile. The rounded corners are cut with alpha so
    the tile sits cleanly on any background."""
    size = 25
    navy = (24, 52, 112)
    radius = 5.0
    letters = {
        "s": ["....", ".###", "#...", ".##.", "...#", "###."],
        "f": ["..##", ".#..", "####", ".#..", ".#..", ".#.."],
    }
    scale = 2
    text = ["s", "f"]
    width = len(text) * 4 * scale + (len(text) - 1) * 2
    x0 = (size - width) // 2
    y0 = (size - 6 * scale) // 2
    ink = set()
    for n, ch in enumerate(text):
        for gy, line in enumerate(letters[ch]):
            for gx, cell in enumerate(line):
                if cell == "#":
                    for sy in range(scale):
                        for sx in range(scale):
                            ink.add((x0 + n * (4 * scale + 2) + gx * scale + sx,
                                     y0 + gy * scale + sy))

    def rounded(fx, fy):
        cx = min(max(fx, radius), size - radius)
        cy = min(max(fy, radius), size - radius)
        return (fx - cx) ** 2 + (fy - cy) ** 2 <= radius ** 2

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = round(255 * coverage(rounded, x, y))
            row.append(((255, 255, 255) if (x, y) in ink else navy) + (a,))
        rows.append(row)
    return png_bytes(size, size, rows, RGBA)


# --- The application icon. ---------------------------------------------------

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"


def app_icon_pixels(size):
    """What the program does, at a glance: the background is base64 text
    from the tiny font, and "64" sits on top, scaled with the icon and
    ringed in black so it stays legible at 16 pixels. The picture fills
    its square, so there is nothing to make transparent: plain RGB rows."""
    black, red, yellow = (0, 0, 0), (210, 30, 30), (255, 214, 0)
    px = [[black] * size for _ in range(size)]

    # Rows of letters, each row starting further along the alphabet.
    n = 0
    for top in range(0, size, 6):
        for left in range(0, size, 4):
            g = glyph(ALPHABET[n % len(ALPHABET)])
            n += 1
            for gy in range(5):
                for gx in range(3):
                    x, y = left + gx, top + gy
                    if g[gy][gx] == "#" and x < size and y < size:
                        px[y][x] = red

    # "64", scaled to fill most of the square.
    scale = max(2, size // 8)
    gap = max(1, scale // 2)
    width = 2 * 3 * scale + gap
    height = 5 * scale
    x0 = (size - width) // 2
    y0 = (size - height) // 2
    digits = set()
    for n, ch in enumerate("64"):
        g = glyph(ch)
        for gy in range(5):
            for gx in range(3):
                if g[gy][gx] == "#":
                    for sy in range(scale):
                        for sx in range(scale):
                            digits.add((x0 + n * (3 * scale + gap) + gx * scale + sx,
                                        y0 + gy * scale + sy))
    rim = max(1, size // 32)
    for (x, y) in digits:
        for dy in range(-rim, rim + 1):
            for dx in range(-rim, rim + 1):
                if 0 <= x + dx < size and 0 <= y + dy < size:
                    px[y + dy][x + dx] = black
    for (x, y) in digits:
        px[y][x] = yellow
    return px


def ico_bytes(sizes):
    """A Windows icon file with one 32-bit BGRA bitmap per size."""
    images = []
    for size in sizes:
        px = app_icon_pixels(size)
        header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                             0, 0, 0, 0, 0)
        colour = bytearray()
        for row in reversed(px):  # bitmaps are stored bottom-up
            for r, g, b in row:
                colour += bytes((b, g, r, 255))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytes(mask_stride * size)  # all zero: every pixel opaque
        images.append((size, header + bytes(colour) + mask))

    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                           len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main():
    os.makedirs(os.path.join(HERE, "images"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    write("images/add.png", sheet_icon("+"))
    write("images/remove.png", sheet_icon("-"))
    write("images/clear.png", clear_icon())
    write("images/info_icon.png", info_icon())
    write("images/logo_twitter_25px.png", bird_logo())
    write("images/sourceforge_logo_small.png", project_logo())

    sizes = (16, 32, 48, 64)
    write("kestrix.ico", ico_bytes(sizes))
    for size in sizes:
        rows = [[p + (255,) for p in row] for row in app_icon_pixels(size)]
        write("icons/kestrix-%d.png" % size, png_bytes(size, size, rows, RGBA))


if __name__ == "__main__":
    main()
