#!/usr/bin/env python3
"""Draws the widget kit's images as flat glyphs, at 1x and 2x ("_2x"), into resources/images/, and
writes resources/resources.qrc listing every file under resources/images/ and the other resources
(OTHER_FILES: the about window's credits page).

The program has no artwork of its own; these simple shapes stand in for it. Every image that the code
loads (src/widgets/QDImageNames.h, and the viewer's src/viewer/QDViewerImageNames.h) is drawn here;
tools/check_image_resources.py and the viewer's image test check that the two agree. Pure Python (zlib for PNG), so it runs anywhere: python3 tools/gen_widget_images.py
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(ROOT, "resources")
SUBSAMPLES = 4
# Resources that are no drawn images, kept by hand under resources/.
OTHER_FILES = ["Credits.html"]


def rgba(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255.0, int(text[2:4], 16) / 255.0, int(text[4:6], 16) / 255.0, alpha)


# ---- shapes: functions of a point in logical pixels answering whether it is inside ----

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width / 2) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= (r + width / 2) ** 2


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def polygon(points):
    """Inside a closed polygon (even-odd rule)."""
    def inside(x, y):
        result = False
        for i in range(len(points)):
            (ax, ay), (bx, by) = points[i], points[i - 1]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def star(cx, cy, outer, inner):
    """A five-pointed star, one point up."""
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return polygon(points)


def difference(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# ---- rasterising and writing ----

def render(width, height, scale, layers):
    """layers: (colour, shape) pairs painted in order. Answers rows of premultiplied-then-straight RGBA."""
    pixels = []
    step = 1.0 / SUBSAMPLES
    for py in range(int(height * scale)):
        row = []
        for px in range(int(width * scale)):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) * step) / scale
                    y = (py + (sy + 0.5) * step) / scale
                    r = g = b = a = 0.0
                    for (cr, cg, cb, ca), shape in layers:
                        if shape(x, y):
                            r = cr * ca + r * (1 - ca)
                            g = cg * ca + g * (1 - ca)
                            b = cb * ca + b * (1 - ca)
                            a = ca + a * (1 - ca)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = SUBSAMPLES * SUBSAMPLES
            a = acc[3] / n
            if a > 0:
                row.append((round(acc[0] / n / a * 255), round(acc[1] / n / a * 255), round(acc[2] / n / a * 255),
                            round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0]) if height else 0
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(bytes(p))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def crop(pixels, x, y, w, h):
    return [row[x:x + w] for row in pixels[y:y + h]]


# ---- the images ----

def error_sign():
    red, white = rgba("#d9342b"), rgba("#ffffff")
    return 16, 16, [(red, circle(8, 8, 7.5)), (white, rect(7, 3.5, 9, 9.5)), (white, circle(8, 11.8, 1.1))]


def search_cancel(colour):
    white = rgba("#ffffff")
    cross = union(segment(3.8, 3.8, 8.2, 8.2, 1.3), segment(8.2, 3.8, 3.8, 8.2, 1.3))
    return 12, 12, [(rgba(colour), circle(6, 6, 5.8)), (white, cross)]


def search_icon():
    grey = rgba("#7d8c98")
    return 12, 12, [(grey, ring(4.8, 4.8, 3.4, 1.4)), (grey, segment(7.3, 7.3, 11, 11, 1.8))]


def spinner_frame(index):
    """Twelve spokes; the spoke of this frame is darkest and the ones before it fade out behind it."""
    layers = []
    for spoke in range(12):
        behind = (index - spoke) % 12
        alpha = max(0.15, 1.0 - behind * 0.12)
        angle = spoke * math.pi / 6 - math.pi / 2
        ax, ay = 10 + 4.5 * math.cos(angle), 10 + 4.5 * math.sin(angle)
        bx, by = 10 + 8.5 * math.cos(angle), 10 + 8.5 * math.sin(angle)
        layers.append((rgba("#7d8c98", alpha), segment(ax, ay, bx, by, 1.8)))
    return 20, 20, layers


def program_icon():
    navy, white = rgba("#00204D"), rgba("#ffffff")
    screen = difference(rounded_rect(11, 13, 37, 31, 2), rect(13.5, 15.5, 34.5, 28.5))
    stand = union(rect(22, 31, 26, 35), rounded_rect(16, 35, 32, 37.5, 1))
    return 48, 48, [(navy, rounded_rect(2, 2, 46, 46, 9)), (white, screen), (white, stand)]


def tray_icon():
    """The program's icon at the notification area's size: the navy tile with the white screen."""
    navy, white = rgba("#00204D"), rgba("#ffffff")
    screen = difference(rounded_rect(4.5, 5.5, 17.5, 14.5, 1), rect(6, 7, 16, 13))
    stand = union(rect(10, 14.5, 12, 16.5), rect(7.5, 16.5, 14.5, 17.5))
    return 22, 22, [(navy, rounded_rect(0, 0, 22, 22, 4)), (white, screen), (white, stand)]


def frame(colour):
    """An 18 x 18 rounded frame; its 3 x 3 cells of 6 x 6 are the nine-patch pieces (centre unused)."""
    outer = rounded_rect(0.5, 0.5, 17.5, 17.5, 5)
    inner = rounded_rect(2, 2, 16, 16, 3.5)
    return 18, 18, [(rgba("#000000", 0.08), outer), (rgba(colour), difference(outer, inner))]


FRAME_PIECES = {"left_top": (0, 0), "top": (1, 0), "right_top": (2, 0), "left": (0, 1), "right": (2, 1),
                "left_down": (0, 2), "down": (1, 2), "right_down": (2, 2)}


def session_choice(kind, state):
    """A 148 x 114 picture button of the connect window's session choice: a screen with one person
    (guest access: joining the user on the display), a screen with a plus (a new virtual display) or a
    screen with a key (logging in to a virtual display). The states change the card's colour; the
    disabled one is faded."""
    card = {"normal": "#f2f4f7", "hover": "#e3e9f1", "pressed": "#c9d6e6", "disabled": "#f2f4f7"}[state]
    ink = rgba("#00204D", 0.35 if state == "disabled" else 1.0)
    accent = rgba("#2f7fd8", 0.35 if state == "disabled" else 1.0)
    screen = difference(rounded_rect(34, 18, 114, 76, 4), rect(39, 23, 109, 71))
    stand = union(rect(70, 76, 78, 86), rounded_rect(56, 86, 92, 90, 2))
    layers = [(rgba(card), rounded_rect(1, 1, 147, 113, 10)), (rgba("#b7c3d0"), difference(
        rounded_rect(1, 1, 147, 113, 10), rounded_rect(2, 2, 146, 112, 9))), (ink, screen), (ink, stand)]
    if kind == "guest":
        layers += [(accent, circle(74, 38, 7)), (accent, rounded_rect(62, 47, 86, 68, 8))]
    elif kind == "virtual":
        layers += [(accent, rect(71, 32, 77, 62)), (accent, rect(59, 44, 89, 50))]
    else:
        layers += [(accent, ring(64, 47, 7, 4)), (accent, rect(70, 45, 92, 49)), (accent, rect(84, 49, 88, 56))]
    return 148, 114, layers


# ---- the viewer's pictures (src/viewer/QDViewerImageNames.h) ----

def box(colour, width=24, height=24, radius=6, alpha=1.0):
    """A rounded box drawn stretched about its centre (a nine-patch background)."""
    return width, height, [(rgba(colour, alpha), rounded_rect(0, 0, width, height, radius))]


def notifier_icon(kind):
    white = rgba("#ffffff")
    if kind == "cb_send" or kind == "cb_get":
        board = difference(rounded_rect(12, 10, 36, 42, 3), rect(15, 13, 33, 39))
        arrow = segment(24, 34, 24, 18, 3) if kind == "cb_send" else segment(24, 18, 24, 34, 3)
        tip_y = 16 if kind == "cb_send" else 36
        head = union(segment(24, tip_y, 18, tip_y + (6 if kind == "cb_send" else -6), 3),
                     segment(24, tip_y, 30, tip_y + (6 if kind == "cb_send" else -6), 3))
        return 48, 48, [(white, board), (white, rect(19, 7, 29, 12)), (white, arrow), (white, head)]
    if kind in ("lock", "unlock"):
        shackle = ring(24, 18, 8, 3.5) if kind == "lock" else ring(32, 16, 8, 3.5)
        cut = rect(0, 19, 48, 48)
        return 48, 48, [(white, difference(shackle, cut)), (white, rounded_rect(12, 20, 36, 42, 3))]
    if kind == "observe":
        eye = difference(circle(24, 24, 16), union(rect(0, 0, 48, 14), rect(0, 34, 48, 48)))
        return 48, 48, [(white, eye), (rgba("#333333"), circle(24, 24, 6)), (white, circle(24, 24, 2.5))]
    # display asleep: a screen with a crescent
    screen = difference(rounded_rect(6, 10, 42, 34, 3), rect(9, 13, 39, 31))
    moon = difference(circle(24, 22, 6), circle(27, 20, 5))
    return 48, 48, [(white, screen), (white, rect(21, 34, 27, 38)), (white, rect(15, 38, 33, 40)), (white, moon)]


def toolbar_glyph(base):
    """The glyph of a toolbar button, in a 32 x 32 square, as shapes."""
    c = 16
    if base == "info":
        return union(rect(14.5, 13, 17.5, 24), circle(16, 9.5, 1.8))
    if base == "control":
        return union(segment(10, 8, 10, 23, 2.5), segment(10, 8, 21, 19, 2.5), segment(10, 23, 14, 19, 2.5),
                     segment(14, 19, 21, 19, 2.5), segment(14, 19, 18, 26, 2.5))
    if base == "observe":
        return union(difference(circle(16, 16, 10), union(rect(0, 0, 32, 10), rect(0, 22, 32, 32))), circle(16, 16, 2))
    if base == "zoom_actual":
        return union(rect(8, 9, 11, 23), rect(21, 9, 24, 23), rect(14.5, 11, 17.5, 14), rect(14.5, 18, 17.5, 21))
    if base == "zoom_fit":
        corners = []
        for x, y, dx, dy in ((8, 8, 1, 1), (24, 8, -1, 1), (8, 24, 1, -1), (24, 24, -1, -1)):
            corners += [segment(x, y, x + 6 * dx, y, 2.2), segment(x, y, x, y + 6 * dy, 2.2)]
        return union(*corners)
    if base == "pin":
        return union(circle(16, 11, 5), segment(16, 14, 16, 26, 2.2), rect(10, 14, 22, 16))
    if base == "fullscreen":
        return union(segment(7, 7, 13, 7, 2.2), segment(7, 7, 7, 13, 2.2), segment(25, 25, 19, 25, 2.2),
                     segment(25, 25, 25, 19, 2.2), segment(7, 7, 14, 14, 2.2), segment(25, 25, 18, 18, 2.2))
    if base == "more":
        return union(circle(9, c, 2.2), circle(16, c, 2.2), circle(23, c, 2.2))
    if base == "lock":
        return union(difference(ring(16, 12, 5, 2.2), rect(0, 13, 32, 32)), rounded_rect(9, 13, 23, 25, 2))
    if base == "unlock":
        return union(difference(ring(21, 11, 5, 2.2), rect(0, 12, 32, 32)), rounded_rect(9, 13, 23, 25, 2))
    if base == "ft":
        return union(segment(10, 8, 10, 24, 2.2), segment(10, 8, 6, 12, 2.2), segment(10, 8, 14, 12, 2.2),
                     segment(22, 8, 22, 24, 2.2), segment(22, 24, 18, 20, 2.2), segment(22, 24, 26, 20, 2.2))
    if base == "chat":
        return union(difference(rounded_rect(6, 8, 26, 22, 4), rounded_rect(8.2, 10.2, 23.8, 19.8, 2)),
                     segment(11, 21, 9, 26, 2.2))
    if base == "screenshot":
        return union(difference(rounded_rect(6, 10, 26, 24, 3), rounded_rect(8.2, 12.2, 23.8, 21.8, 1.5)),
                     ring(16, 17, 3.5, 2), rect(12, 7, 20, 10))
    if base == "stop":
        return rounded_rect(10, 10, 22, 22, 2)
    if base == "minimize":
        return rect(9, 20, 23, 22.5)
    if base == "close":
        return union(segment(10, 10, 22, 22, 2.4), segment(22, 10, 10, 22, 2.4))
    if base == "cad":
        return union(rounded_rect(5, 12, 12, 20, 1.5), rounded_rect(13, 12, 19, 20, 1.5), rounded_rect(20, 12, 27, 20, 1.5))
    if base == "cb_sync":
        return union(difference(rounded_rect(9, 8, 23, 26, 2), rect(11, 10, 21, 24)), rect(13, 6, 19, 9),
                     segment(13, 15, 19, 15, 1.6), segment(13, 19, 19, 19, 1.6))
    if base == "displays":
        return union(difference(rect(5, 8, 17, 18), rect(7, 10, 15, 16)), difference(rect(15, 13, 27, 23), rect(17, 15, 25, 21)))
    if base == "scale":
        return union(difference(rect(6, 6, 26, 26), rect(8, 8, 24, 24)), segment(11, 21, 21, 11, 2.2))
    # extras: a gear
    teeth = [segment(16 + 7 * math.cos(a * math.pi / 4), 16 + 7 * math.sin(a * math.pi / 4),
                     16 + 10 * math.cos(a * math.pi / 4), 16 + 10 * math.sin(a * math.pi / 4), 3) for a in range(8)]
    return union(ring(16, 16, 6, 3), *teeth)


TOOLBAR_BASES = ["info", "control", "observe", "zoom_actual", "zoom_fit", "pin", "fullscreen", "more", "lock",
                 "unlock", "ft", "chat", "screenshot", "stop", "minimize", "close", "cad", "cb_sync",
                 "displays", "scale", "extras"]
# suffix: (background, glyph colour)
TOOLBAR_STATES = {"": (None, "#30363d"), "_hover": ("#e3e9f1", "#30363d"), "_pressed": ("#c9d6e6", "#00204D"),
                  "_pressed_hover": ("#b5c8e0", "#00204D"), "_disabled": (None, "#b8bec5")}


def toolbar_button(base, suffix):
    background, ink = TOOLBAR_STATES[suffix]
    layers = []
    if background:
        layers.append((rgba(background), rounded_rect(1, 1, 31, 31, 6)))
    layers.append((rgba(ink), toolbar_glyph(base)))
    return 32, 32, layers


def slider_icon(name):
    ink = rgba("#30363d")
    if name in ("tarn_video", "win_bad", "mac_bad"):
        return 16, 16, [(ink, union(rect(2, 9, 5, 14), rect(6.5, 6, 9.5, 14)))]
    return 16, 16, [(ink, union(rect(1, 10, 4, 14), rect(5.5, 7, 8.5, 14), rect(10, 3, 13, 14)))]


def viewer_images():
    folder = "images/viewer/"
    yield folder + "tooltip_bg", *box("#1e2328", alpha=0.85)
    yield folder + "notifier_bg", *box("#1e2328", alpha=0.85)
    yield folder + "shortcut_tooltip_bg", *box("#f2f4f7", alpha=0.95)
    for kind in ("cb_send", "cb_get", "lock", "unlock", "observe", "display_sleep"):
        yield folder + "notifier_" + kind, *notifier_icon(kind)
    yield folder + "bg", 8, 8, [(rgba("#2b2f33"), rect(0, 0, 8, 8)), (rgba("#303439"), rect(0, 0, 4, 4)),
                                (rgba("#303439"), rect(4, 4, 8, 8))]
    yield folder + "scroller", *box("#000000", 8, 8, 4, 0.45)
    yield folder + "shadow", 16, 16, [(rgba("#000000", 0.12), rounded_rect(0, 0, 16, 16, 6)),
                                      (rgba("#000000", 0.12), rounded_rect(2, 2, 14, 14, 4))]
    yield folder + "spinner", 32, 32, [(rgba("#ffffff"), difference(ring(16, 16, 11, 3.5), rect(16, 0, 32, 16)))]
    # The connection-information panel's title and text are white, its detail line grey: a dark panel.
    yield folder + "panel_bg", *box("#1e2328", alpha=0.92)
    for state, colour in (("normal", "#f2f4f7"), ("hovered", "#e3e9f1"), ("pushed", "#c9d6e6")):
        yield folder + "panel_copy_" + state, 24, 24, [
            (rgba(colour), rounded_rect(0, 0, 24, 24, 5)),
            (rgba("#30363d"), difference(rounded_rect(6, 8, 16, 19, 1.5), rect(7.5, 9.5, 14.5, 17.5))),
            (rgba("#30363d"), difference(rounded_rect(9, 5, 19, 16, 1.5), rect(10.5, 6.5, 17.5, 14.5)))]
    yield folder + "RecIndicator", 14, 14, [(rgba("#e0312b"), circle(7, 7, 6))]
    toolbar = "images/new_design/win/viewer_new/"
    for base in TOOLBAR_BASES:
        for suffix in TOOLBAR_STATES:
            yield toolbar + base + suffix, *toolbar_button(base, suffix)
    yield toolbar + "toolbar_back_triple_right", *box("#ffffff", 36, 44, 8, 0.96)
    yield toolbar + "handler", 48, 12, [(rgba("#ffffff", 0.96), rounded_rect(0, 0, 48, 12, 5)),
                                        (rgba("#9aa3ad"), rounded_rect(16, 5, 32, 7, 1))]
    slider = toolbar + "slider/"
    yield slider + "body", 24, 4, [(rgba("#c9d0d8"), rounded_rect(0, 0, 24, 4, 2))]
    for suffix, colour in (("", "#2f7fd8"), ("_hover", "#4a93e3"), ("_pressed", "#1f62ad"), ("_disabled", "#b8bec5")):
        yield slider + "knob" + suffix, 12, 12, [(rgba(colour), circle(6, 6, 5.5))]
    for name in ("tarn_video", "tarn_nvs", "mac_bad", "mac_good", "win_bad", "win_good"):
        yield slider + name, *slider_icon(name)


def multiviewer_glyph(base):
    """The multi-viewer toolbar's glyphs, in a 32 x 32 square, as shapes."""
    if base == "icon_rwd":
        return union(polygon([(20, 9), (20, 23), (11, 16)]), rect(9, 9, 11.5, 23))
    if base == "icon_fwd":
        return union(polygon([(12, 9), (12, 23), (21, 16)]), rect(20.5, 9, 23, 23))
    if base == "icon_play":
        return polygon([(11, 8), (11, 24), (24, 16)])
    if base == "icon_pause":
        return union(rect(10, 9, 14, 23), rect(18, 9, 22, 23))
    if base == "icon_fullscreen":
        return toolbar_glyph("fullscreen")
    if base == "icon_click":
        return toolbar_glyph("control")
    if base == "icon_eye":
        return toolbar_glyph("observe")
    if base == "icon_curtain":
        return union(difference(rect(7, 7, 25, 25), rect(9, 9, 23, 23)), rect(9, 9, 16, 23))
    if base == "icon_remove":
        return union(segment(10, 10, 22, 22, 2.4), segment(22, 10, 10, 22, 2.4))
    if base == "icon_quality_bad":
        return union(rect(9, 18, 13, 24), rect(15, 14, 19, 24))
    if base == "icon_quality_good":
        return union(rect(7, 18, 11, 24), rect(13, 14, 17, 24), rect(19, 9, 23, 24))
    return toolbar_glyph("extras")  # icon_settings: a gear


def multiviewer_images():
    """The multi-viewer's pictures: the grid's spinner, error sign, tile shadow and notifier background,
    the page control's dots and arrows, and the toolbar's buttons, icons, separator and slider."""
    folder = "images/multiviewer/"
    yield folder + "mv_spinner", 32, 32, [(rgba("#ffffff"), difference(ring(16, 16, 11, 3.5), rect(16, 0, 32, 16)))]
    yield folder + "mv_small_spinner", 16, 16, [(rgba("#ffffff"), difference(ring(8, 8, 5.5, 2), rect(8, 0, 16, 8)))]
    yield folder + "mv_error", *error_sign()
    yield folder + "mv_shadow", 16, 16, [(rgba("#000000", 0.12), rounded_rect(0, 0, 16, 16, 6)),
                                          (rgba("#000000", 0.12), rounded_rect(2, 2, 14, 14, 4))]
    yield folder + "mv_notifier_bg", *box("#1e2328", alpha=0.85)
    pages = folder + "pagecontrol/"
    inks = {"normal": "#9aa3ad", "hovered": "#6b7178", "pushed": "#30363d"}
    for state, ink in inks.items():
        yield pages + "mv_pagecontrol_dot_%s_off" % state, 12, 12, [(rgba(ink), ring(6, 6, 3.5, 1.5))]
        yield pages + "mv_pagecontrol_dot_%s_on" % state, 12, 12, [(rgba(ink), circle(6, 6, 4))]
        arrows = {
            "first": union(polygon([(12, 3), (12, 13), (6, 8)]), rect(4, 3, 5.5, 13)),
            "left": polygon([(11, 3), (11, 13), (5, 8)]),
            "right": polygon([(5, 3), (5, 13), (11, 8)]),
            "last": union(polygon([(4, 3), (4, 13), (10, 8)]), rect(10.5, 3, 12, 13)),
        }
        for name, shape in arrows.items():
            yield pages + "mv_pagecontrol_arrow_%s_%s" % (name, state), 16, 16, [(rgba(ink), shape)]
    toolbar = folder + "win_toolbar/"
    with_disabled = ["icon_rwd", "icon_play", "icon_fwd", "icon_fullscreen", "icon_click", "icon_eye",
                     "icon_curtain", "icon_remove"]
    for base in with_disabled + ["icon_pause", "icon_quality_bad", "icon_quality_good", "icon_settings"]:
        for suffix in ("", "_hover", "_pressed") + (("_disabled",) if base in with_disabled else ()):
            background, ink = TOOLBAR_STATES[suffix]
            layers = [(rgba(background), rounded_rect(1, 1, 31, 31, 6))] if background else []
            layers.append((rgba(ink), multiviewer_glyph(base)))
            yield toolbar + base + suffix, 32, 32, layers
    yield toolbar + "icon_fullscreen_active_hover", 32, 32, [
        (rgba("#b5c8e0"), rounded_rect(1, 1, 31, 31, 6)), (rgba("#00204D"), multiviewer_glyph("icon_fullscreen"))]
    yield toolbar + "separator", 1, 20, [(rgba("#c9d0d8"), rect(0, 0, 1, 20))]
    ink = rgba("#30363d")
    yield toolbar + "icon_scale_small", 16, 16, [(ink, difference(rect(5, 5, 11, 11), rect(6.5, 6.5, 9.5, 9.5)))]
    yield toolbar + "icon_scale_large", 16, 16, [(ink, difference(rect(2, 2, 14, 14), rect(3.5, 3.5, 12.5, 12.5)))]
    slider = toolbar + "slider/"
    yield slider + "slider_body", 24, 4, [(rgba("#c9d0d8"), rounded_rect(0, 0, 24, 4, 2))]
    for suffix, colour in (("", "#2f7fd8"), ("_hover", "#4a93e3"), ("_pressed", "#1f62ad")):
        yield slider + "slider_knob" + suffix, 12, 12, [(rgba(colour), circle(6, 6, 5.5))]


PLAYER_INK = {"": "#e6e9ee", "Hover": "#ffffff", "Disabled": "#6b7178"}


def player_glyph(base):
    """The player panel's button glyphs, in a 16 x 16 square, as shapes."""
    if base == "PPPlay":
        return polygon([(4, 2.5), (13.5, 8), (4, 13.5)])
    if base == "PPPause":
        return union(rect(3.5, 2.5, 6.5, 13.5), rect(9.5, 2.5, 12.5, 13.5))
    if base == "PPRestart":
        return union(rect(2.5, 3, 4.5, 13), polygon([(13.5, 3), (13.5, 13), (5, 8)]))
    speaker = polygon([(1.5, 6), (4.5, 6), (8.5, 2.5), (8.5, 13.5), (4.5, 10), (1.5, 10)])
    if base == "PPMute":
        return union(speaker, difference(ring(8.5, 8, 4.5, 1.5), rect(0, 0, 9.5, 16)),
                     difference(ring(8.5, 8, 7, 1.5), rect(0, 0, 9.5, 16)))
    if base == "PPUnmute":
        return union(speaker, segment(10.5, 5.5, 14.5, 10.5, 1.6), segment(10.5, 10.5, 14.5, 5.5, 1.6))
    if base == "PPSpeedUp":
        return union(polygon([(1.5, 3.5), (8, 8), (1.5, 12.5)]), polygon([(8, 3.5), (14.5, 8), (8, 12.5)]))
    return union(polygon([(14.5, 3.5), (8, 8), (14.5, 12.5)]), polygon([(8, 3.5), (1.5, 8), (8, 12.5)]))


def player_images():
    """The player panel's pictures (src/viewer/QDViewerImageNames.h): its buttons in their states, the
    position and volume bars and the volume knob."""
    folder = "images/viewer/player/"
    for base, states in (("PPPlay", ("", "Hover", "Disabled")), ("PPPause", ("", "Hover", "Disabled")),
                         ("PPRestart", ("", "Hover")), ("PPMute", ("", "Hover")), ("PPUnmute", ("", "Hover")),
                         ("PPSpeedUp", ("", "Hover")), ("PPSpeedDown", ("", "Hover"))):
        for state in states:
            yield folder + base + state, 16, 16, [(rgba(PLAYER_INK[state]), player_glyph(base))]
    yield folder + "PPSlider", 24, 4, [(rgba("#8a9099"), rounded_rect(0, 0, 24, 4, 2))]
    yield folder + "PPSliderKnob", 10, 10, [(rgba("#ffffff"), circle(5, 5, 4.5))]


def chat_images():
    """The chat window's images: status and send icons, the unread counter's three slices, the dialog
    list's marks (each also in the white form drawn on a selected row) and the sending spinner."""
    folder = "images/new_design/chat/"
    yield folder + "icon_error", 12, 12, [(rgba("#e24538"), circle(6, 6, 5.8)), (rgba("#ffffff"), rect(5.2, 2.5, 6.8, 7)),
                                         (rgba("#ffffff"), circle(6, 8.9, 0.9))]
    for i in range(1, 13):
        yield folder + "spinner/chat_spinner%d" % i, *chat_spinner_frame(i - 1)
    for suffix, colour in (("", "#2f7fd8"), ("_hover", "#4a93e3"), ("_pressed", "#1f62ad")):
        yield folder + "icon_send" + suffix, 24, 24, [
            (rgba(colour), circle(12, 12, 11.5)),
            (rgba("#ffffff"), union(segment(7, 12, 17, 12, 2), segment(12.5, 7.5, 17, 12, 2), segment(12.5, 16.5, 17, 12, 2)))]
    for white, suffix in ((False, ""), (True, "_white")):
        back = rgba("#ffffff") if white else rgba("#e24538")
        yield folder + "counter_back_left" + suffix, 6, 12, [(back, rounded_rect(0, 0, 12, 12, 6))]
        yield folder + "counter_back_center" + suffix, 1, 12, [(back, rect(0, 0, 1, 12))]
        yield folder + "counter_back_right" + suffix, 6, 12, [(back, rounded_rect(-6, 0, 6, 12, 6))]
        ink = rgba("#ffffff") if white else rgba("#9ea0af")
        yield folder + "icon_typing" + suffix, 11, 11, [(ink, circle(2, 6, 1.4)), (ink, circle(5.5, 6, 1.4)), (ink, circle(9, 6, 1.4))]
        ink = rgba("#ffffff") if white else rgba("#7d8c98")
        yield folder + "icon_group" + suffix, 10, 8, [(ink, circle(3, 2.2, 1.8)), (ink, rounded_rect(0, 4.5, 6, 8, 1.5)),
                                                     (ink, circle(7.5, 2.2, 1.6)), (ink, rounded_rect(6.5, 4.5, 10, 8, 1.5))]
        yield folder + "mark_offline" + suffix, 8, 8, [(rgba("#c9c9c9"), circle(4, 4, 3.8))]
        yield folder + "mark_online" + suffix, 8, 8, [(rgba("#3fb34f"), circle(4, 4, 3.8))]


def file_transfer_images():
    """The file manager window's images: the toolbar's glyphs (17 x 17), the pane header's computer
    (32 x 32), the tasks list's state icons and its cancel button (13 x 13)."""
    folder = "images/new_design/file_transfer/"
    ink = rgba("#505a64")
    arrow_left = [segment(4, 8.5, 13, 8.5, 1.8), segment(4, 8.5, 8, 4.5, 1.8), segment(4, 8.5, 8, 12.5, 1.8)]
    glyphs = {
        "home": [union(lambda x, y: 3 <= y <= 8.5 and abs(x - 8.5) <= (y - 2.5) * 1.0, rect(4.5, 8, 12.5, 14)),
                 ],
        "back": [union(*arrow_left)],
        "up": [union(segment(8.5, 4, 8.5, 13, 1.8), segment(8.5, 4, 4.5, 8, 1.8), segment(8.5, 4, 12.5, 8, 1.8))],
        "refresh": [difference(ring(8.5, 8.5, 5, 1.8), rect(8.5, 2, 15, 8.5)),
                    lambda x, y: 8.5 <= x <= 12.5 and abs(y - 3.5) <= (12.5 - x) * 0.7],
        "trash": [union(rect(4, 3.5, 13, 5), rect(7, 2, 10, 3.5), difference(rect(5, 6, 12, 14.5), union(rect(7, 7.5, 8, 13), rect(9, 7.5, 10, 13))))],
        "folder": [union(rounded_rect(2, 4, 8, 7, 1), rounded_rect(2, 5.5, 15, 14, 1))],
        "quicklook": [difference(circle(8.5, 8.5, 6), circle(8.5, 8.5, 4.2)), circle(8.5, 8.5, 2)],
        "send": [union(segment(4, 8.5, 13, 8.5, 1.8), segment(13, 8.5, 9, 4.5, 1.8), segment(13, 8.5, 9, 12.5, 1.8))],
        "receive": [union(*arrow_left)],
    }
    for name, shapes in glyphs.items():
        yield folder + name, 17, 17, [(ink, shape) for shape in shapes]
    yield folder + "computer", 32, 32, [(rgba("#3d6fa8"), difference(rounded_rect(2, 4, 30, 23, 2), rect(4, 6, 28, 21))),
                                       (rgba("#9cc3ec"), rect(4, 6, 28, 21)),
                                       (rgba("#3d6fa8"), rect(14, 23, 18, 27)), (rgba("#3d6fa8"), rect(9, 27, 23, 29))]
    yield folder + "state_success", 13, 13, [(rgba("#2fb344"), circle(6.5, 6.5, 6)),
                                            (rgba("#ffffff"), union(segment(3.5, 6.8, 5.6, 9, 1.5), segment(5.6, 9, 9.6, 4.3, 1.5)))]
    yield folder + "state_fail", 13, 13, [(rgba("#e24538"), circle(6.5, 6.5, 6)),
                                         (rgba("#ffffff"), union(segment(4.2, 4.2, 8.8, 8.8, 1.5), segment(8.8, 4.2, 4.2, 8.8, 1.5)))]
    yield folder + "state_running", 13, 13, [(rgba("#2f7fd8"), ring(6.5, 6.5, 5, 1.6)),
                                            (rgba("#2f7fd8"), segment(6.5, 6.5, 6.5, 3.2, 1.4)),
                                            (rgba("#2f7fd8"), segment(6.5, 6.5, 9, 6.5, 1.4))]
    yield folder + "state_preparing", 13, 13, [(rgba("#8e9498"), circle(3, 6.5, 1.4)), (rgba("#8e9498"), circle(6.5, 6.5, 1.4)),
                                              (rgba("#8e9498"), circle(10, 6.5, 1.4))]
    yield folder + "state_copying", 13, 13, [(rgba("#2f7fd8"), circle(6.5, 6.5, 6)),
                                            (rgba("#ffffff"), union(segment(3.5, 6.5, 9.5, 6.5, 1.5), segment(9.5, 6.5, 7, 4, 1.5),
                                                                    segment(9.5, 6.5, 7, 9, 1.5)))]
    for suffix, colour in (("", "#9ea0af"), ("_pressed", "#5f6170")):
        yield folder + "state_cancel" + suffix, 13, 13, [(rgba(colour), circle(6.5, 6.5, 6)),
                                                        (rgba("#ffffff"), union(segment(4.3, 4.3, 8.7, 8.7, 1.4),
                                                                                segment(8.7, 4.3, 4.3, 8.7, 1.4)))]


def chat_spinner_frame(index):
    """The chat's 14 x 14 sending spinner: twelve spokes, the one of this frame darkest."""
    layers = []
    for spoke in range(12):
        behind = (index - spoke) % 12
        alpha = max(0.15, 1.0 - behind * 0.12)
        angle = spoke * math.pi / 6 - math.pi / 2
        ax, ay = 7 + 3 * math.cos(angle), 7 + 3 * math.sin(angle)
        bx, by = 7 + 6 * math.cos(angle), 7 + 6 * math.sin(angle)
        layers.append((rgba("#8e9498", alpha), segment(ax, ay, bx, by, 1.4)))
    return 14, 14, layers
def section_glyph(kind, size):
    """The settings editor's section icons: one flat glyph per section kind, drawn in a 12 x 12 grid
    scaled to the size."""
    k = size / 12.0
    def at(shape_fn, *coordinates):
        return shape_fn(*[c * k for c in coordinates])
    if kind == "auth":  # a padlock
        return [difference(at(ring, 6, 5, 2.6, 1.4), at(rect, 0, 5, 12, 12)), at(rounded_rect, 2, 5, 10, 11.5, 1.2)]
    if kind == "computer":  # a monitor on a stand
        return [difference(at(rounded_rect, 0.5, 1, 11.5, 8.5, 1), at(rect, 1.7, 2.2, 10.3, 7.3)),
                at(rect, 5, 8.5, 7, 10.2), at(rect, 3, 10.2, 9, 11.3)]
    if kind == "gateway":  # an arch with a door
        return [difference(at(rounded_rect, 1, 1, 11, 11.5, 4), at(rounded_rect, 4, 4, 8, 11.5, 2))]
    if kind == "performance":  # a gauge with its needle
        return [difference(at(ring, 6, 7, 4.8, 1.4), at(rect, 0, 8, 12, 12)), at(segment, 6, 7.5, 9, 3.5, 1.3),
                at(circle, 6, 7.5, 1.3)]
    if kind == "settings":  # a cog
        teeth = [at(segment, 6 + 3.4 * math.cos(a * math.pi / 4), 6 + 3.4 * math.sin(a * math.pi / 4),
                    6 + 5.4 * math.cos(a * math.pi / 4), 6 + 5.4 * math.sin(a * math.pi / 4), 1.8) for a in range(8)]
        return [union(at(ring, 6, 6, 3, 2.2), *teeth)]
    if kind == "startup":  # a play triangle in a ring
        return [at(ring, 6, 6, 5, 1.2), lambda x, y: 4.5 * k <= x and abs(y - 6 * k) <= (8.8 * k - x) * 0.62]
    if kind == "ssh":  # a terminal prompt
        return [difference(at(rounded_rect, 0.5, 1.5, 11.5, 10.5, 1.2), at(rect, 1.7, 2.7, 10.3, 9.3)),
                at(segment, 3.2, 4.3, 5.2, 6, 1.1), at(segment, 5.2, 6, 3.2, 7.7, 1.1), at(rect, 6, 7.2, 8.8, 8.2)]
    raise ValueError(kind)
def section_icons():
    folder = "images/new_design/server_settings/"
    for kind in ("auth", "computer", "gateway", "performance", "settings", "startup", "ssh"):
        for suffix, size, colour in (("", 12, "#505050"), ("_white", 12, "#ffffff"), ("_large", 32, "#1d77bc")):
            yield folder + "icon_" + kind + suffix, size, size, [(rgba(colour), shape) for shape in section_glyph(kind, size)]


def ft_window_images():
    """The File Transfers window's round buttons (18 x 18): stop (a square) and look-up (a magnifier),
    each normal, under the mouse and pressed."""
    folder = "images/ft_window/"
    for suffix, colour in (("", "#9ea0af"), ("_hover", "#7c7f90"), ("_press", "#5f6170")):
        yield folder + "stopButton" + suffix, 18, 18, [(rgba(colour), circle(9, 9, 8.5)),
                                                      (rgba("#ffffff"), rect(6, 6, 12, 12))]
        yield folder + "lookupButton" + suffix, 18, 18, [(rgba(colour), circle(9, 9, 8.5)),
                                                        (rgba("#ffffff"), ring(8, 8, 3, 1.6)),
                                                        (rgba("#ffffff"), segment(10.2, 10.2, 13, 13, 1.8))]


def big_spinner_frame(index):
    """A grey track with a blue head that turns 10 degrees a frame (36 frames a turn)."""
    angle = index * math.pi / 18 - math.pi / 2
    hx, hy = 19 + 14 * math.cos(angle), 19 + 14 * math.sin(angle)
    return 38, 38, [(rgba("#ffffff", 0.85), circle(19, 19, 18.5)), (rgba("#c9c9c9"), ring(19, 19, 14, 3)),
                    (rgba("#2f7fd8"), circle(hx, hy, 3.2))]


def os_preview(kind):
    """The placeholder picture of a computer without a thumbnail: a white glyph of its system."""
    white = rgba("#ffffff")
    if kind == "mac":
        shapes = [union(circle(16, 19, 9), circle(20, 8, 3))]
    elif kind == "win":
        shapes = [rect(5, 5, 15, 15), rect(17, 5, 27, 15), rect(5, 17, 15, 27), rect(17, 17, 27, 27)]
    elif kind == "linux":
        shapes = [union(circle(16, 11, 6), rounded_rect(8, 14, 24, 29, 7))]
    else:
        shapes = [difference(rounded_rect(4, 6, 28, 22, 2), rect(6, 8, 26, 20)), rect(12, 24, 20, 26)]
    return 32, 32, [(white, shape) for shape in shapes]


def server_list_images():
    """The computer list's marks: the favourite star of a grid tile and of a list row in its normal, hovered
    and pressed form, the cloud of a cloud computer, the big spinner of a connecting computer, the
    placeholder pictures of the systems and the background of the dragged computers' count."""
    yield "images/new_design/server_list/grid/icon_star_grid", 16, 16, [(rgba("#f2b705"), star(8, 8.6, 7.6, 3.2))]
    for folder, size in (("grid", 16), ("list", 20)):
        c = size / 2
        for suffix, colour in (("", "#f2b705"), ("_hover", "#ffcc33"), ("_pressed", "#c99600")):
            if folder == "grid" and suffix == "":
                continue
            yield ("images/new_design/server_list/%s/icon_star_%s%s" % (folder, folder, suffix), size, size,
                   [(rgba(colour), star(c, c + 0.6, c - 0.4, c * 0.4))])
    for i in range(1, 37):
        yield "images/new_design/server_list/spinner_big/spinner_big%d" % i, *big_spinner_frame(i - 1)
    yield "preview_other", *os_preview("other")
    for kind in ("linux", "mac", "win"):
        yield "images/new_design/server_list/os_thumbs/preview_" + kind, *os_preview(kind)
    yield "images/server_drag_pixmap_background", 24, 24, [(rgba("#e0312b"), circle(12, 12, 11.5))]
    yield "images/new_design/server_list/icon_cloud", 16, 16, [
        (rgba("#5b8fd6"), union(circle(5, 10, 3.4), circle(8.5, 7.2, 4.2), circle(12, 10, 3.2), rect(5, 9, 12, 13.4)))]


def action_glyph(kind):
    """The action pane's icons: one flat glyph per kind of action in a 22 x 22 square."""
    if kind == "observe":  # an eye
        return [difference(union(circle(11, 18, 11), circle(11, 4, 11)), union(rect(0, 0, 22, 4.5), rect(0, 17.5, 22, 22),
                                                                         ring(11, 11, 3.6, 1.6))),
                circle(11, 11, 2)]
    if kind == "control":  # a pointer arrow
        return [polygon([(6, 3), (17, 13), (12, 13.5), (15, 19), (12.5, 20), (9.8, 14.6), (6, 18)])]
    if kind == "curtain":  # a monitor with a drawn curtain
        return [difference(rounded_rect(2, 3, 20, 16, 1.5), rect(3.8, 4.8, 18.2, 14.2)), rect(5, 6, 17, 13),
                rect(10, 16, 12, 18.5), rect(7, 18.5, 15, 20)]
    if kind == "multiview":  # four screens
        return [rounded_rect(2, 3, 10.5, 10, 1), rounded_rect(11.5, 3, 20, 10, 1), rounded_rect(2, 12, 10.5, 19, 1),
                rounded_rect(11.5, 12, 20, 19, 1)]
    if kind == "chat":  # a speech bubble
        return [union(rounded_rect(2, 3, 20, 15, 4), polygon([(6, 14), (11, 14), (5, 20)]))]
    if kind == "filetransfer":  # two opposite arrows
        return [segment(6, 4, 6, 15, 2), polygon([(2, 14), (10, 14), (6, 19)]), segment(16, 7, 16, 18, 2),
                polygon([(12, 8), (20, 8), (16, 3)])]
    if kind == "hub_reports":  # a bar chart
        return [rect(3, 12, 7, 19), rect(9, 7, 13, 19), rect(15, 3, 19, 19)]
    if kind == "hub_actions":  # a lightning bolt
        return [polygon([(13, 2), (5, 12.5), (10.5, 12.5), (8.5, 20), (17, 9), (11.5, 9)])]
    if kind == "hub_launch":  # a grid of apps
        return [rounded_rect(3 + 6.5 * i, 3 + 6.5 * j, 8 + 6.5 * i, 8 + 6.5 * j, 1.2) for i in range(3) for j in range(3)]
    if kind == "edit":  # a pencil
        return [segment(5, 17, 16, 6, 3.2), polygon([(3, 19), (4, 15), (7, 18)])]
    raise ValueError(kind)


def action_icons():
    for kind in ("observe", "control", "curtain", "multiview", "chat", "filetransfer", "hub_reports", "hub_actions",
                 "hub_launch", "edit"):
        yield ("images/new_design/action_list/action_icon_" + kind, 22, 22,
               [(rgba("#4a6f8f"), shape) for shape in action_glyph(kind)])


def sidebar_images():
    """The main window's sidebar: the cloud, quick-connect and nearby entries' images and the group rows'
    icons, in the dark ink of an unselected entry and in white for the checked entry or selected row.
    The cloud image lies in the resource root."""
    for suffix, ink in (("", rgba("#c1c5c8")), ("_selected", rgba("#00204D"))):
        yield "item_cloud" + suffix, 16, 16, [
            (ink, union(circle(5, 10, 3.4), circle(8.5, 7.2, 4.2), circle(12, 10, 3.2), rect(5, 9, 12, 13.4)))]
        folder = "images/new_design/sidebar/"
        yield folder + "item_qc" + suffix, 12, 12, [(ink, polygon([(7, 0.5), (2, 7), (5.5, 7), (4.5, 11.5), (10, 4.5), (6.5, 4.5)]))]
        yield folder + "item_nearby" + suffix, 12, 12, [(ink, ring(6, 6, 5, 1.2)), (ink, ring(6, 6, 2.6, 1.2)), (ink, circle(6, 6, 0.9))]
        yield folder + "group_all_computers" + suffix, 12, 12, [
            (ink, difference(rounded_rect(0.5, 1, 11.5, 8.5, 1), rect(1.7, 2.2, 10.3, 7.3))), (ink, rect(3.5, 9.5, 8.5, 11))]
        yield folder + "group_stored" + suffix, 12, 12, [
            (ink, union(rounded_rect(0.5, 2, 5.5, 4.5, 1), rounded_rect(0.5, 3.5, 11.5, 10.5, 1)))]


def images():
    """(resource path without ".png", width, height, layers) of every single image."""
    yield "images/error", *error_sign()
    field = "images/new_design/main_window/search_field/"
    yield field + "search_cancel", *search_cancel("#b0b0b0")
    yield field + "search_cancel_hovered", *search_cancel("#8c8c8c")
    yield field + "search_cancel_pressed", *search_cancel("#666666")
    yield field + "search_icon", *search_icon()
    for i in range(1, 13):
        yield "images/new_design/server_list/spinner/spinner%d" % i, *spinner_frame(i - 1)
    yield "images/program_icon", *program_icon()
    yield "tray_icon", *tray_icon()
    yield "images/green_dot", 12, 12, [(rgba("#2fb344"), circle(6, 6, 4.5))]
    for kind, name in (("guest", "session_select_guest"), ("virtual", "session_select_virtual"),
                       ("login", "session_select_virtual_login")):
        for state, suffix in (("normal", ""), ("hover", "_hover"), ("pressed", "_pressed"), ("disabled", "_disabled")):
            yield "images/new_design/init_dialogs/" + name + suffix, *session_choice(kind, state)
    yield from viewer_images()
    yield from player_images()
    yield from chat_images()
    yield from file_transfer_images()
    yield from ft_window_images()
    yield from section_icons()
    yield from server_list_images()
    yield from action_icons()
    yield from sidebar_images()
    yield from multiviewer_images()


def main():
    written = []
    for path, width, height, layers in images():
        for scale, suffix in ((1, ""), (2, "_2x")):
            name = path + suffix + ".png"
            write_png(os.path.join(RESOURCES, name), render(width, height, scale, layers))
            written.append(name)
    for variant, colour in (("", "#c9c9c9"), ("_blue", "#2f7fd8")):
        for scale, suffix in ((1, ""), (2, "_2x")):
            width, height, layers = frame(colour)
            whole = render(width, height, scale, layers)
            side = 6 * scale
            for piece, (cx, cy) in FRAME_PIECES.items():
                name = "images/%s%s%s.png" % (piece, variant, suffix)
                write_png(os.path.join(RESOURCES, name), crop(whole, cx * side, cy * side, side, side))
                written.append(name)
    with open(os.path.join(RESOURCES, "resources.qrc"), "w") as qrc:
        qrc.write("<!DOCTYPE RCC>\n<!-- Written by tools/gen_widget_images.py; do not edit. -->\n")
        qrc.write('<RCC version="1.0">\n<qresource prefix="/">\n')
        for name in sorted(written + OTHER_FILES):
            qrc.write("    <file>%s</file>\n" % name)
        qrc.write("</qresource>\n</RCC>\n")
    print("wrote %d images and resources.qrc" % len(written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
