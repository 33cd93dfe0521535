#!/usr/bin/env python3
"""Draws the program's own images (arrows, message-box icons, small tool icons, the logo)
into Icons/ and Logos/ beside this script. Plain Python: shapes are sampled 4x4 per pixel
and written as 8-bit RGBA PNG files. Run it again after changing a drawing."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def png_bytes(width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


# ---- shapes: each is a test (x, y) -> bool in pixel units

def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            x1, y1 = points[i]
            x2, y2 = points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in, start_deg=0, end_deg=360):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d2 <= r_out * r_out):
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        if start_deg <= end_deg:
            return start_deg <= angle <= end_deg
        return angle >= start_deg or angle <= end_deg
    return inside


def capsule(x1, y1, x2, y2, r):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        length2 = dx * dx + dy * dy
        t = 0 if length2 == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length2))
        px, py = x1 + t * dx, y1 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def render(size, layers):
    """layers: list of (shape, colour); colour is (r, g, b, a) or a function (x, y) -> colour."""
    width, height = size
    pixels = [0] * (width * height * 4)
    step = 1.0 / SAMPLES
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0
            for shape, colour in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                            hits += 1
                if not hits:
                    continue
                c = colour(px + 0.5, py + 0.5) if callable(colour) else colour
                cover = hits / (SAMPLES * SAMPLES) * c[3] / 255.0
                r = r * (1 - cover) + c[0] * cover
                g = g * (1 - cover) + c[1] * cover
                b = b * (1 - cover) + c[2] * cover
                a = a * (1 - cover) + cover
            i = (py * width + px) * 4
            if a > 0:
                pixels[i:i + 4] = [min(255, round(r / a)), min(255, round(g / a)), min(255, round(b / a)),
                                   min(255, round(a * 255))]
    return pixels


def save(folder, name, size, layers):
    data = png_bytes(size[0], size[1], render(size, layers))
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def vertical_gradient(top, bottom, y0, y1):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1e-9, y1 - y0)))
        return tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
    return colour


# ---- drawings

def arrow(size, light, dark):
    s = size
    body = polygon([(1, s * 0.30), (s * 0.50, s * 0.30), (s * 0.50, 1), (s - 1, s / 2), (s * 0.50, s - 1),
                    (s * 0.50, s * 0.70), (1, s * 0.70)])
    inner = polygon([(2.2, s * 0.36), (s * 0.56, s * 0.36), (s * 0.56, 3.0), (s - 2.6, s / 2), (s * 0.56, s - 3.0),
                     (s * 0.56, s * 0.64), (2.2, s * 0.64)])
    return [(body, dark), (inner, vertical_gradient(light, tuple(c * 0.75 for c in light), 0, s))]


def arrow_over(size, light, dark):
    """The PC arrow, a little smaller and lower right, to lie over another image."""
    s = size
    scale = 0.72
    dx, dy = s * (1 - scale), s * (1 - scale) / 2

    def moved(shape):
        return lambda x, y: shape((x - dx) / scale, (y - dy) / scale)

    return [(moved(shape), colour) for shape, colour in arrow(size, light, dark)]


def badge(size, fill_top, fill_bottom, rim, glyph, glyph_colour=(255, 255, 255, 255)):
    c = size / 2
    return [(circle(c, c, c - 0.5), rim), (circle(c, c, c - 2.0), vertical_gradient(fill_top, fill_bottom, 0, size)),
            (glyph, glyph_colour)]


def question_glyph(size):
    c = size / 2
    u = size / 48.0
    hook = ring(c, c - 6 * u, 10 * u, 5 * u, 330, 200)
    stem = capsule(c + 4.5 * u, c - 1 * u, c, c + 4 * u, 2.5 * u)
    stem2 = capsule(c, c + 4 * u, c, c + 7 * u, 2.5 * u)
    dot = circle(c, c + 13 * u, 3 * u)
    return union(hook, stem, stem2, dot)


def exclamation_glyph(size, top, bottom, dot_y, width):
    c = size / 2
    return union(capsule(c, top, c, bottom, width), circle(c, dot_y, width * 1.15))


def info_glyph(size):
    c = size / 2
    u = size / 48.0
    return union(circle(c, c - 11 * u, 3.2 * u), capsule(c, c - 3 * u, c, c + 13 * u, 3 * u))


def warning(size):
    u = size / 48.0
    tri = polygon([(size / 2, 2 * u), (size - 1.5 * u, size - 4 * u), (1.5 * u, size - 4 * u)])
    inner = polygon([(size / 2, 7 * u), (size - 6.5 * u, size - 7 * u), (6.5 * u, size - 7 * u)])
    glyph = exclamation_glyph(size, 19 * u, 31 * u, 37.5 * u, 2.6 * u)
    return [(tri, (150, 100, 0, 255)), (inner, vertical_gradient((255, 222, 90), (245, 170, 20), 0, size)),
            (glyph, (40, 30, 0, 255))]


def document(size, corner_colour=(200, 200, 200, 255)):
    u = size / 16.0
    page = polygon([(2.5 * u, 0.5 * u), (10 * u, 0.5 * u), (13.5 * u, 4 * u), (13.5 * u, 15.5 * u),
                    (2.5 * u, 15.5 * u)])
    inner = polygon([(3.5 * u, 1.5 * u), (9.5 * u, 1.5 * u), (12.5 * u, 4.5 * u), (12.5 * u, 14.5 * u),
                     (3.5 * u, 14.5 * u)])
    fold = polygon([(9.5 * u, 0.5 * u), (13.5 * u, 4.5 * u), (9.5 * u, 4.5 * u)])
    return [(page, (110, 110, 110, 255)), (inner, (255, 255, 255, 255)), (fold, corner_colour)]


def letter_lines(u, letter):
    if letter == "h":
        return union(capsule(5.5 * u, 6 * u, 5.5 * u, 13 * u, 0.9 * u), capsule(5.5 * u, 9.5 * u, 9.5 * u, 9.5 * u, 0.9 * u),
                     capsule(9.5 * u, 9.5 * u, 9.5 * u, 13 * u, 0.9 * u))
    if letter == "c":
        return ring(8 * u, 9.8 * u, 3.6 * u, 1.9 * u, 40, 320)
    return union(ring(7.8 * u, 8.2 * u, 2.5 * u, 0.8 * u, 0, 270), ring(7.8 * u, 11.6 * u, 2.5 * u, 0.8 * u, 180, 90))


def main():
    icons, logos = "Icons", "Logos"
    green = (80, 200, 70)
    yellow = (250, 220, 60)
    save(icons, "arrow-pc.png", (16, 16), arrow(16, green, (30, 90, 25, 255)))
    save(icons, "arrow-pc-12.png", (12, 12), arrow(12, green, (30, 90, 25, 255)))
    save(icons, "arrow-pc-yellow.png", (16, 16), arrow(16, yellow, (120, 100, 10, 255)))
    save(icons, "arrow-pc-yellow-12.png", (12, 12), arrow(12, yellow, (120, 100, 10, 255)))

    # A breakpoint dot, alone and under the PC arrow of a frame (green: the current frame).
    red_dot = [(circle(8, 8, 5.5), (150, 20, 20, 255)),
               (circle(8, 8, 4.5), vertical_gradient((240, 90, 80), (190, 30, 25), 3, 13))]
    save(icons, "breakpoint-small.png", (16, 16), red_dot)
    save(icons, "breakpoint-arrow-green.png", (16, 16),
         red_dot + arrow_over(16, green, (30, 90, 25, 255)))
    save(icons, "breakpoint-arrow-yellow.png", (16, 16),
         red_dot + arrow_over(16, yellow, (120, 100, 10, 255)))
    # Rows stacked one above the other with an arrow along them: the call stack's window icon.
    save(icons, "edit-vertical-alignment.png", (16, 16),
         [(rounded_rect(1.5, y, 10.5, y + 2.6, 0.6), (90, 110, 150, 255)) for y in (2, 6.7, 11.4)]
         + [(capsule(13.5, 2.5, 13.5, 11, 0.8), (40, 60, 110, 255)),
            (polygon([(11, 10.5), (16, 10.5), (13.5, 14.5)]), (40, 60, 110, 255))])

    save(icons, "question-48.png", (48, 48),
         badge(48, (110, 170, 240), (30, 90, 190), (20, 60, 140, 255), question_glyph(48)))
    save(icons, "info-48.png", (48, 48),
         badge(48, (120, 180, 245), (30, 100, 200), (20, 60, 140, 255), info_glyph(48)))
    save(icons, "warning-48.png", (48, 48), warning(48))
    save(icons, "exclamation-red.png", (32, 32),
         badge(32, (240, 90, 80), (190, 20, 20), (130, 10, 10, 255), exclamation_glyph(32, 8, 19, 24.5, 2.0)))
    save(icons, "exclamation.png", (16, 16),
         badge(16, (255, 210, 80), (230, 150, 10), (140, 90, 0, 255), exclamation_glyph(16, 4, 9.5, 12.3, 1.1),
               (60, 40, 0, 255)))
    # The mark of each finding in the warnings dialog: a raised amber button with the sign.
    save(icons, "exclamation-button.png", (16, 16),
         [(rounded_rect(0.5, 0.5, 15.5, 15.5, 3), (150, 95, 0, 255)),
          (rounded_rect(1.5, 1.5, 14.5, 14.5, 2.2), vertical_gradient((255, 222, 110), (240, 160, 20), 1, 15)),
          (exclamation_glyph(16, 4, 9.3, 12.2, 1.2), (70, 45, 0, 255))])
    power = union(ring(16, 17, 10, 7, 120, 60), capsule(16, 5, 16, 15, 1.8))
    save(icons, "control-power-red.png", (32, 32),
         badge(32, (240, 90, 80), (190, 20, 20), (130, 10, 10, 255), power))
    pencil = polygon([(12, 26), (14, 20), (26, 8), (30, 12), (18, 24)])
    tip = polygon([(12, 26), (14, 20), (18, 24)])
    save(icons, "document-pencil-32.png", (32, 32),
         document(32) + [(pencil, (240, 170, 40, 255)), (tip, (80, 60, 40, 255))])
    save(icons, "document--exclamation.png", (16, 16),
         document(16) + [(circle(11, 11, 4.6), (220, 40, 30, 255)),
                         (union(capsule(11, 8.6, 11, 11.4, 0.8), circle(11, 13.4, 0.9)), (255, 255, 255, 255))])
    handle = capsule(6, 3, 20, 17, 1.8)
    brush = polygon([(17, 15), (23, 21), (19, 31), (6, 29), (8, 22)])
    save(icons, "broom.png", (32, 32),
         [(handle, (150, 100, 50, 255)), (brush, vertical_gradient((240, 210, 110), (200, 150, 40), 15, 31))])
    for letter, colour in (("h", (70, 130, 220, 255)), ("c", (60, 160, 80, 255)), ("s", (200, 100, 40, 255))):
        save(icons, "document-attribute-%s.png" % letter, (16, 16),
             document(16) + [(letter_lines(1.0, letter), colour)])
    save(icons, "document-text.png", (16, 16),
         document(16) + [(capsule(5, y, 11, y, 0.5), (120, 120, 120, 255)) for y in (6, 8, 10, 12)])
    save(icons, "document-empty.png", (16, 16), document(16))
    save(icons, "cursor-rect-sel.png", (16, 16),
         [(minus(rounded_rect(3, 6, 15, 15, 0.5), rounded_rect(4, 7, 14, 14, 0.5)), (0, 0, 0, 255)),
          (union(capsule(4, 1, 4, 8, 0.5), capsule(0.5, 11, 7.5, 11, 0.5)), (0, 0, 0, 255))])
    save(icons, "paint-tube-13.png", (13, 13),
         [(polygon([(1, 4), (8, 4), (11, 6.5), (8, 9), (1, 9)]), (200, 60, 60, 255)),
          (rounded_rect(10.5, 5.5, 12.5, 7.5, 0.5), (90, 90, 90, 255))])
    save(icons, "reset-11.png", (11, 11),
         [(ring(5.5, 5.5, 5, 3.3, 100, 20), (40, 110, 200, 255)),
          (polygon([(7.5, 0.5), (10.8, 4.2), (6.8, 4.8)]), (40, 110, 200, 255))])
    save(icons, "pencil.png", (16, 16),
         [(polygon([(1, 15), (2, 11), (11, 2), (14, 5), (5, 14)]), (240, 170, 40, 255)),
          (polygon([(1, 15), (2, 11), (5, 14)]), (80, 60, 40, 255))])
    save(icons, "paint-can-medium.png", (24, 24),
         [(rounded_rect(4, 8, 18, 22, 2), vertical_gradient((170, 170, 180), (110, 110, 120), 8, 22)),
          (ring(11, 9, 7, 5.5, 0, 180), (90, 90, 100, 255)),
          (polygon([(4, 10), (18, 10), (18, 13), (4, 13)]), (60, 140, 220, 255))])
    save(icons, "magnifier-medium-left.png", (24, 24),
         [(ring(14, 10, 8, 5.5), (60, 60, 70, 255)), (circle(14, 10, 5.5), (200, 230, 255, 160)),
          (capsule(3, 21, 8.5, 15.5, 2.2), (90, 60, 30, 255))])
    # Drop-down indicator of table cells, for light and dark backgrounds.
    indicator = polygon([(4.5, 6.5), (11.5, 6.5), (8, 10.5)])
    save(icons, "menu-indicator-small.png", (16, 16), [(indicator, (40, 40, 40, 255))])
    save(icons, "menu-indicator-small-white.png", (16, 16), [(indicator, (255, 255, 255, 255))])
    # Close button of the dock title bars, dark and for the highlighted (focused) title.
    cross = union(capsule(2, 2, 8, 8, 0.9), capsule(2, 8, 8, 2, 0.9))
    save(icons, "titlebar-close-icon.png", (10, 10), [(cross, (60, 60, 60, 255))])
    save(icons, "titlebar-close-icon-white.png", (10, 10), [(cross, (255, 255, 255, 255))])
    # The same under the mouse: the document tabs' close buttons.
    save(icons, "titlebar-close-icon-red.png", (10, 10), [(cross, (200, 40, 40, 255))])
    # The button that lists all document tabs: dark under the mouse, grey otherwise.
    tab_list = polygon([(3.5, 6), (12.5, 6), (8, 11)])
    save(icons, "arrow-down.png", (16, 16), [(tab_list, (40, 40, 40, 255))])
    save(icons, "arrow-down-disabled.png", (16, 16), [(tab_list, (150, 150, 150, 255))])
    save(icons, "plus-small-white.png", (16, 16),
         [(union(capsule(8, 4, 8, 12, 1.2), capsule(4, 8, 12, 8, 1.2)), (60, 150, 60, 255))])
    # The timeline's zoom buttons: a bold minus and plus for light tool bars.
    zoom_colour = (60, 60, 70, 255)
    save(icons, "minus-white.png", (16, 16), [(capsule(3.5, 8, 12.5, 8, 1.4), zoom_colour)])
    save(icons, "plus-white.png", (16, 16),
         [(union(capsule(3.5, 8, 12.5, 8, 1.4), capsule(8, 3.5, 8, 12.5, 1.4)), zoom_colour)])
    save(icons, "drive-download.png", (16, 16),
         [(rounded_rect(1.5, 10, 14.5, 15, 1.2), vertical_gradient((190, 190, 200), (120, 120, 130), 10, 15)),
          (union(capsule(8, 1, 8, 6.5, 1.1), polygon([(4.5, 5.5), (11.5, 5.5), (8, 9.5)])), (40, 110, 200, 255))])
    save(icons, "document-copy.png", (16, 16),
         [(rounded_rect(1, 1, 10, 12, 0.8), (150, 150, 150, 255)), (rounded_rect(2, 2, 9, 11, 0.5), (255, 255, 255, 255)),
          (rounded_rect(5, 4, 15, 15, 0.8), (150, 150, 150, 255)), (rounded_rect(6, 5, 14, 14, 0.5), (255, 255, 255, 255))]
         + [(capsule(7.5, y, 12.5, y, 0.4), (120, 120, 120, 255)) for y in (7, 9, 11)])
    save(icons, "clipboard-paste-document-text.png", (16, 16),
         [(rounded_rect(1, 2, 11, 15, 1), (170, 120, 60, 255)), (rounded_rect(4, 1, 8, 3.5, 0.6), (120, 120, 120, 255)),
          (rounded_rect(6, 6, 15, 15.5, 0.6), (150, 150, 150, 255)), (rounded_rect(7, 7, 14, 14.5, 0.4), (255, 255, 255, 255))]
         + [(capsule(8.5, y, 12.5, y, 0.4), (120, 120, 120, 255)) for y in (9, 11, 13)])
    # The font-size popup: a small and a large "A" with a minus or a plus, a reset arrow over an
    # "A", and a disk for keeping the size.
    letter_a = lambda s, x, y: union(capsule(x, y + s, x + s / 2, y, 0.8 * s / 8),
                                     capsule(x + s / 2, y, x + s, y + s, 0.8 * s / 8),
                                     capsule(x + s / 4, y + s * 0.62, x + s * 0.75, y + s * 0.62, 0.7 * s / 8))
    dark_text = (40, 40, 60, 255)
    save(icons, "font-minus.png", (16, 16),
         [(letter_a(8, 1, 6), dark_text), (capsule(10.5, 4, 15, 4, 1.0), (200, 50, 40, 255))])
    save(icons, "font-plus.png", (16, 16),
         [(letter_a(10, 1, 5), dark_text),
          (union(capsule(10.5, 4, 15, 4, 1.0), capsule(12.75, 1.75, 12.75, 6.25, 1.0)), (60, 150, 60, 255))])
    save(icons, "font-reset.png", (16, 16),
         [(letter_a(9, 1, 6), dark_text), (ring(12, 5, 3.5, 2.2, 100, 20), (40, 110, 200, 255)),
          (polygon([(13.2, 0.8), (16, 3.6), (12.8, 4.3)]), (40, 110, 200, 255))])
    save(icons, "disk-black.png", (16, 16),
         [(rounded_rect(1.5, 1.5, 14.5, 14.5, 1.2), (40, 40, 45, 255)),
          (rounded_rect(4, 2.5, 12, 6.5, 0.4), (220, 220, 225, 255)),
          (rounded_rect(4, 9, 12, 14.5, 0.4), (120, 120, 130, 255))])
    # Quick find's inline-disassembly option: a source line on a page with the instructions the
    # editor shows below it, indented and in blue.
    save(icons, "match-inline-disassembly.png", (16, 16),
         [(rounded_rect(0.5, 0.5, 15.5, 15.5, 2), (110, 110, 110, 255)),
          (rounded_rect(1.5, 1.5, 14.5, 14.5, 1.4), (255, 255, 255, 255)),
          (capsule(3.5, 4, 12.5, 4, 0.9), (60, 60, 70, 255)),
          (capsule(4, 6.5, 4, 12.5, 0.6), (40, 110, 200, 255))]
         + [(capsule(6.5, y, x, y, 0.75), (40, 110, 200, 255)) for y, x in ((7.5, 12.5), (10, 10.5), (12.5, 12))])
    # A source file with code: ones and zeros on the page.
    save(icons, "document-binary.png", (16, 16),
         document(16) + [(ring(6.2, y, 1.3, 0.5), (90, 90, 90, 255)) for y in (6.5, 11)]
         + [(capsule(9.8, y - 1.3, 9.8, y + 1.3, 0.5), (90, 90, 90, 255)) for y in (6.5, 11)])
    save(icons, "exclamation-small.png", (16, 16),
         [(union(capsule(8, 3.5, 8, 9.5, 1.3), circle(8, 12.6, 1.4)), (220, 120, 0, 255))])
    letter_t = union(capsule(30, 30, 58, 30, 4), capsule(44, 30, 44, 66, 4))
    save(logos, "morvex-logo-small.png", (160, 90),
         [(rounded_rect(4, 4, 156, 86, 14), vertical_gradient((60, 120, 200), (20, 60, 130), 4, 86)),
          (letter_t, (255, 255, 255, 255)),
          (ring(96, 48, 22, 15), (255, 210, 70, 255)), (circle(96, 48, 7), (255, 255, 255, 255)),
          (capsule(118, 48, 140, 48, 3.5), (255, 210, 70, 255))])


if __name__ == "__main__":
    main()
