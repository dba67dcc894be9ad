#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icons and logo as PNG files beside this script.

Run it after changing a picture: ./make_icons.py. Only the standard library is
used (zlib and struct), so the pictures can be rebuilt anywhere.

  icon140.png  16 x 16   tray icon, idle: a record dot in dark red
  icon141.png  16 x 16   tray icon, the second picture of the recording blink: bright red
  tray/icon140-<size>.png, tray/icon141-<size>.png   the same two at every tray size
                         (16, 22, 24, 32, 48, 64), for 22/24 px panels and 2x screens
  icon128.png  64 x 64   window icon: a record dot inside a ring-buffer arc
  logo134.png  100 x 100 the logo of the main window (logo134@2x.png: drawn for a 2x screen)

and the application icon for the desktop's icon theme, the window icon's picture
at every size the theme asks for, plus the same shapes as a scalable drawing:

  icons/tollisk-<size>.png   at 16, 22, 24, 32, 48, 64, 128 and 256
  icons/tollisk.svg          scalable

The installation names them after the application id.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def blend(under, over):
    """Source-over compositing of two straight-alpha colours."""
    ur, ug, ub, ua = [c / 255.0 for c in under]
    orr, og, ob, oa = [c / 255.0 for c in over]
    a = oa + ua * (1 - oa)
    if a == 0:
        return (0, 0, 0, 0)
    mix = lambda o, u: (o * oa + u * ua * (1 - oa)) / a
    return (clamp(mix(orr, ur) * 255), clamp(mix(og, ug) * 255), clamp(mix(ob, ub) * 255), clamp(a * 255))


def coverage(size, inside, samples=4):
    """Anti-aliased coverage of each pixel by the shape `inside(x, y)` (pixel units)."""
    grid = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    hits += 1 if inside(x, y) else 0
            row.append(hits / (samples * samples))
        grid.append(row)
    return grid


def canvas(size, colour=(0, 0, 0, 0)):
    return [[colour for _ in range(size)] for _ in range(size)]


def paint(img, shape_cov, colour):
    r, g, b, a = colour
    for y, row in enumerate(shape_cov):
        for x, c in enumerate(row):
            if c > 0:
                img[y][x] = blend(img[y][x], (r, g, b, clamp(a * c)))


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring_arc(cx, cy, r_in, r_out, start_deg, end_deg):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in ** 2 <= d2 <= r_out ** 2):
            return False
        ang = math.degrees(math.atan2(cy - y, x - cx)) % 360
        if start_deg <= end_deg:
            return start_deg <= ang <= end_deg
        return ang >= start_deg or ang <= end_deg
    return inside


def record_dot(size, rim, face, highlight):
    """A round record dot with a darker rim and a small highlight."""
    img = canvas(size)
    c = size / 2.0
    paint(img, coverage(size, disc(c, c, size * 0.47)), rim)
    paint(img, coverage(size, disc(c, c, size * 0.37)), face)
    paint(img, coverage(size, disc(c - size * 0.12, c - size * 0.12, size * 0.09)), highlight)
    return img


# The window icon's shapes, in fractions of its size, so that the PNGs and the
# scalable drawing share one geometry.
ICON_GREY = (70, 70, 80, 255)
# The arc, open at the top right where the newest sound joins the ring:
# inner and outer radius, and the angles (degrees, counter-clockwise from the
# right) at which it starts and ends.
ICON_ARC = (0.40, 0.48, 70, 20)
# An arrow head at the arc's open end shows the direction of time: centre, radius.
ICON_TIP = (0.90, 0.30, 0.07)
# The record dot: rim, face and highlight as centre, radius, colour.
ICON_DOTS = (
    (0.50, 0.50, 0.31, (110, 0, 0, 255)),
    (0.50, 0.50, 0.25, (215, 20, 20, 255)),
    (0.42, 0.42, 0.06, (255, 170, 170, 200)),
)
APP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def window_icon(size):
    """A record dot inside an arc that runs most of the way round: the ring buffer."""
    img = canvas(size)
    c = size / 2.0
    r_in, r_out, start, end = ICON_ARC
    paint(img, coverage(size, ring_arc(c, c, size * r_in, size * r_out, start, end)), ICON_GREY)
    tx, ty, tr = ICON_TIP
    paint(img, coverage(size, disc(size * tx, size * ty, size * tr)), ICON_GREY)
    for x, y, r, colour in ICON_DOTS:
        paint(img, coverage(size, disc(size * x, size * y, size * r)), colour)
    return img


def window_icon_svg(size):
    """The window icon's shapes as SVG, drawn on a canvas of `size` units."""
    def num(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    def fill(colour):
        r, g, b, a = colour
        text = 'fill="#%02x%02x%02x"' % (r, g, b)
        return text + (' fill-opacity="%s"' % num(a / 255.0) if a < 255 else "")

    def point(radius, deg):
        rad = math.radians(deg)
        return num(c + radius * math.cos(rad)), num(c - radius * math.sin(rad))

    c = size / 2.0
    r_in, r_out, start, end = ICON_ARC
    large = 1 if (start - end) % 360 < 180 else 0
    ro, ri = size * r_out, size * r_in
    # Outer edge counter-clockwise from start to end, inner edge back.
    arc = "M %s %s A %s %s 0 %d 0 %s %s L %s %s A %s %s 0 %d 1 %s %s Z" % (
        *point(ro, start), num(ro), num(ro), large, *point(ro, end),
        *point(ri, end), num(ri), num(ri), large, *point(ri, start))
    tx, ty, tr = ICON_TIP
    shapes = ['  <path d="%s" %s/>' % (arc, fill(ICON_GREY)),
              '  <circle cx="%s" cy="%s" r="%s" %s/>' % (num(size * tx), num(size * ty), num(size * tr),
                                                         fill(ICON_GREY))]
    for x, y, r, colour in ICON_DOTS:
        shapes.append('  <circle cx="%s" cy="%s" r="%s" %s/>' % (num(size * x), num(size * y), num(size * r),
                                                                 fill(colour)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '%s\n</svg>\n' % (size, size, size, size, "\n".join(shapes)))


def logo(size, scale=1):
    """The logo: the window icon's emblem on a soft square with a level meter below.

    Drawn for 100 x 100 pixels; scale draws it for a screen of that many
    device pixels per pixel (size is then 100 * scale), every shape at its own
    resolution instead of enlarged."""
    img = canvas(size, (245, 242, 235, 255))
    e = 64 * scale
    emblem = window_icon(e)
    off = (size - e) // 2
    for y in range(e):
        for x in range(e):
            img[y + 4 * scale][x + off] = blend(img[y + 4 * scale][x + off], emblem[y][x])
    # Twenty meter segments: green, then yellow, then red.
    seg_w, gap, top, height = 3 * scale, 1 * scale, 76 * scale, 14 * scale
    left = (size - (20 * seg_w + 19 * gap)) // 2
    for i in range(20):
        colour = (40, 160, 60, 255) if i < 13 else (230, 190, 30, 255) if i < 17 else (210, 30, 30, 255)
        lit = i < 15
        if not lit:
            colour = (colour[0] // 3 + 150, colour[1] // 3 + 150, colour[2] // 3 + 150, 255)
        h = height if lit else height // 2
        for y in range(top + height - h, top + height):
            for x in range(left + i * (seg_w + gap), left + i * (seg_w + gap) + seg_w):
                img[y][x] = colour
    # A thin frame.
    for i in range(size):
        for t in range(scale):
            for (x, y) in ((i, t), (i, size - 1 - t), (t, i), (size - 1 - t, i)):
                img[y][x] = (150, 140, 130, 255)
    return img


TRAY_SIZES = (16, 22, 24, 32, 48, 64)
TRAY_IDLE = ((70, 0, 0, 255), (130, 0, 0, 255), (190, 90, 90, 220))
TRAY_RECORDING = ((150, 0, 0, 255), (255, 30, 30, 255), (255, 190, 190, 230))


def main():
    write_png(os.path.join(HERE, "icon140.png"), 16, 16, record_dot(16, *TRAY_IDLE))
    write_png(os.path.join(HERE, "icon141.png"), 16, 16, record_dot(16, *TRAY_RECORDING))
    tray = os.path.join(HERE, "tray")
    os.makedirs(tray, exist_ok=True)
    for size in TRAY_SIZES:
        write_png(os.path.join(tray, "icon140-%d.png" % size), size, size, record_dot(size, *TRAY_IDLE))
        write_png(os.path.join(tray, "icon141-%d.png" % size), size, size, record_dot(size, *TRAY_RECORDING))
    write_png(os.path.join(HERE, "icon128.png"), 64, 64, window_icon(64))
    write_png(os.path.join(HERE, "logo134.png"), 100, 100, logo(100))
    write_png(os.path.join(HERE, "logo134@2x.png"), 200, 200, logo(200, 2))
    icons = os.path.join(HERE, "icons")
    os.makedirs(icons, exist_ok=True)
    for size in APP_ICON_SIZES:
        write_png(os.path.join(icons, "tollisk-%d.png" % size), size, size, window_icon(size))
    with open(os.path.join(icons, "tollisk.svg"), "w") as f:
        f.write(window_icon_svg(64))


if __name__ == "__main__":
    main()
