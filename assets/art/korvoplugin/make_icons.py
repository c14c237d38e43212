#!/usr/bin/env python3
"""Writes the device plug-in's icons ("korvoplugin/<name>") as SVG files.

    python3 assets/art/korvoplugin/make_icons.py

Every icon is drawn here from a few shared pieces (ink-edged fills, lines with
an ink casing, arrow heads, the pressed plate, the palette tile) so that the 99
images keep one look. The SVGs next to this script are its output and are
checked in; the build renders each at 1x and 2x. Where the double-density image
is not exactly twice the size (the 10 x 10 tree icons become 18 x 18, the
17 x 10 "any change" trigger 33 x 20), a "<name>@2x.svg" twin shows the same
drawing through a view box trimmed by half a pixel, so both densities stay on
whole pixels.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

INK = "#1e252c"
PAPER = "#e9edf0"
SLATE = "#a4afb8"
SHADE = "#6c7883"
ACCENT = "#3f86d4"
PLATE = "#2a3137"
RIM = "#171c21"
TILE = "#323a42"
GREEN = "#4fae6e"
RED = "#d2553f"
AMBER = "#e3a83a"


def f(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return s if s not in ("-0", "") else "0"


# ---- primitives: each returns SVG text ------------------------------------


def box(x, y, w, h, fill, stroke=INK, rx=0):
    """A filled box covering the pixels x..x+w, y..y+h, its edge 1 px inside."""
    if stroke is None:
        return '<rect x="%s" y="%s" width="%s" height="%s"%s fill="%s"/>' % (
            f(x), f(y), f(w), f(h), ' rx="%s"' % f(rx) if rx else "", fill)
    return '<rect x="%s" y="%s" width="%s" height="%s"%s fill="%s" stroke="%s"/>' % (
        f(x + 0.5), f(y + 0.5), f(w - 1), f(h - 1), ' rx="%s"' % f(rx) if rx else "", fill, stroke)


def disc(cx, cy, r, fill, stroke=INK):
    if stroke is None:
        return '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (f(cx), f(cy), f(r), fill)
    return '<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s"/>' % (f(cx), f(cy), f(r - 0.5), fill, stroke)


def shape(d, fill, stroke=INK, evenodd=False):
    rule = ' fill-rule="evenodd"' if evenodd else ""
    if stroke is None:
        return '<path d="%s" fill="%s"%s/>' % (d, fill, rule)
    return '<path d="%s" fill="%s"%s stroke="%s" stroke-linejoin="round"/>' % (d, fill, rule, stroke)


def poly(points, fill, stroke=INK):
    d = "M" + "L".join("%s %s" % (f(x), f(y)) for x, y in points) + "Z"
    return shape(d, fill, stroke)


def line(d, colour, width, cased=True, cap="round"):
    """A stroke; cased: inside an ink casing 2 px wider, drawn first."""
    out = ""
    if cased:
        out += '<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="%s" stroke-linejoin="round"/>' % (
            d, INK, f(width + 2), cap)
    out += '<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="%s" stroke-linejoin="round"/>' % (
        d, colour, f(width), cap)
    return out


def pts(points):
    return "M" + "L".join("%s %s" % (f(x), f(y)) for x, y in points)


def arrow_head(tip_x, tip_y, direction, size, fill=ACCENT):
    """A triangle pointing in direction (degrees, 0 = right, 90 = down)."""
    a = math.radians(direction)
    bx, by = tip_x - size * math.cos(a), tip_y - size * math.sin(a)
    px, py = -math.sin(a) * size * 0.75, math.cos(a) * size * 0.75
    return poly([(tip_x, tip_y), (bx + px, by + py), (bx - px, by - py)], fill)


def arc_path(cx, cy, r, start, end):
    """An arc from start to end degrees (clockwise on screen)."""
    a0, a1 = math.radians(start), math.radians(end)
    x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
    x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
    large = 1 if (end - start) % 360 > 180 else 0
    return "M%s %sA%s %s 0 %d 1 %s %s" % (f(x0), f(y0), f(r), f(r), large, f(x1), f(y1))


def plus(x, y, s=7, fill=ACCENT):
    """The plus of the create buttons: arms 3 px wide in a box s x s at x, y."""
    a = x + (s - 3) / 2.0
    b = y + (s - 3) / 2.0
    lo, hi = a + 0.5, a + 2.5
    top, bottom = b + 0.5, b + 2.5
    d = "M%s %s" % (f(lo), f(y + 0.5)) + "".join(
        "%s%s" % (axis, f(v)) for axis, v in
        [("H", hi), ("V", top), ("H", x + s - 0.5), ("V", bottom), ("H", hi), ("V", y + s - 0.5), ("H", lo),
         ("V", bottom), ("H", x + 0.5), ("V", top), ("H", lo)]) + "Z"
    return shape(d, fill)


def badge(x, y):
    """The red warning triangle of an item whose code does not compile."""
    return poly([(x + 3.5, y + 0.5), (x + 6.5, y + 6.5), (x + 0.5, y + 6.5)], RED) + box(x + 3, y + 2, 1, 2, PAPER, None) + box(
        x + 3, y + 5, 1, 1, PAPER, None)


def plate(size):
    """The pressed plate of a toolbar button."""
    return box(1, 1, size - 2, size - 2, PLATE, RIM, 4)


def tile():
    """The palette's dark tile, the stage each control kind stands on."""
    return box(1, 1, 30, 30, TILE, RIM, 4)


# ---- the icons ------------------------------------------------------------

ICONS = []  # (name, width, height, width2, height2, group, what, svg body)


def icon(name, w, h, group, what, body, w2=None, h2=None):
    ICONS.append((name, w, h, w2 or 2 * w, h2 or 2 * h, group, what, body))


# alias --------------------------------------------------------------------
icon("alias_object", 14, 14, "alias", "an object panel with a shortcut arrow",
     box(3, 1, 10, 10, PAPER, INK, 2) + box(7, 3, 1, 6, SHADE, None) + box(5, 5, 5, 3, ACCENT) +
     box(0, 7, 7, 7, PAPER, INK, 1) + line("M2.5 11.5L4.5 9.5", ACCENT, 1, cased=False) +
     poly([(5.5, 8.5), (5.5, 11), (3, 8.5)], ACCENT, None))

# tree and list items (10 x 10; the drawing stays inside 1..9 so the 18 x 18
# twin shows it through a view box trimmed by half a pixel) ---------------
TREE = "tree"


def tree(name, what, body):
    icon(name, 10, 10, TREE, what, body, 18, 18)


def var_square(fill, mark=PAPER):
    return box(1, 1, 8, 8, fill, INK, 1.5) + box(3, 3, 4, 1, mark, None) + box(3, 6, 4, 1, mark, None)


def func_square(fill=SLATE):
    return (box(1, 1, 8, 8, fill, INK, 1.5) + box(4, 3, 1, 5, INK, None) + box(5, 2, 2, 1, INK, None) +
            box(3, 4, 3, 1, INK, None))


def midi_disc():
    return (disc(5, 5, 4, SLATE) + box(3, 5, 1, 1, INK, None) + box(6, 5, 1, 1, INK, None) +
            box(4, 3, 2, 1, INK, None) + box(4, 7, 2, 1, INK, None))


tree("zarn_param", "a blue dot: a parameter of its control kind", disc(5, 5, 4, ACCENT) + disc(5, 5, 1.5, PAPER, None))
tree("zarn_param_send", "the parameter dot in green: it is sent", disc(5, 5, 4, GREEN) + disc(5, 5, 1.5, PAPER, None))
tree("zarn_internal_variable", "a slate square with a hollow middle: an internal variable",
     box(1, 1, 8, 8, SLATE, INK, 1.5) + box(3.5, 3.5, 3, 3, SHADE, None))
tree("zarn_variable", "a blue tile with an equals sign: an expression variable", var_square(ACCENT))
icon("zarn_variable_bad", 15, 14, TREE, "the variable tile with a red warning: its expression does not compile",
     var_square(ACCENT) + badge(8, 7))
tree("zarn_variable_send", "the variable tile in green: it is sent", var_square(GREEN))
tree("zarn_function", "a slate tile with an f: a script function", func_square())
icon("zarn_function_bad", 15, 14, TREE, "the function tile with a red warning", func_square() + badge(8, 7))
tree("zarn_midi", "a MIDI socket: a custom MIDI output or a script", midi_disc())
icon("zarn_midi_bad", 15, 14, TREE, "the MIDI socket with a red warning", midi_disc() + badge(8, 7))


def folder(fill, back, open_):
    out = shape("M0.5 1.5H4.5L5.5 2.5H10.5V9.5H0.5Z", back)
    if open_:
        out += shape("M0.5 9.5L2.5 4.5H12.5L10.5 9.5Z", fill)
    else:
        out += box(0, 3, 11, 7, fill)
    return out


icon("zarn_global_close", 13, 10, TREE, "a closed blue folder: the project, collapsed", folder(ACCENT, SLATE, False))
icon("zarn_global_open", 13, 10, TREE, "an open blue folder: the project, expanded", folder(ACCENT, SLATE, True))
tree("zarn_internal", "a page with text lines: a built-in script symbol",
     shape("M1.5 1.5H6.5L8.5 3.5V8.5H1.5Z", PAPER) + box(3, 4, 4, 1, SHADE, None) + box(3, 6, 3, 1, SHADE, None))
icon("zarn_internal_close", 13, 10, TREE, "a closed slate folder: built-in help, collapsed", folder(SLATE, SHADE, False))
icon("zarn_internal_open", 13, 10, TREE, "an open slate folder: built-in help, expanded", folder(PAPER, SHADE, True))

# trigger modes ------------------------------------------------------------
TRIG = "trigger"
icon("trigger_none", 16, 1, TRIG, "a flat grey rule: no sending", box(0, 0, 16, 1, SHADE, None))
icon("trigger_any", 17, 10, TRIG, "a jagged signal with a dot at every change: any change sends",
     line(pts([(1.5, 7.5), (4.5, 2.5), (8, 6.5), (11.5, 1.5), (15.5, 5.5)]), PAPER, 1) +
     disc(4.5, 2.5, 1.5, ACCENT) + disc(8, 6.5, 1.5, ACCENT) + disc(11.5, 1.5, 1.5, ACCENT), 33, 20)


icon("trigger_up", 16, 12, TRIG, "a step up with an arrow: sent on leaving 0",
     line(pts([(1.5, 10.5), (6.5, 10.5), (6.5, 2.5), (14.5, 2.5)]), PAPER, 1) + line("M11.5 10.5V6", ACCENT, 1) +
     arrow_head(11.5, 4.5, 270, 3))
icon("trigger_down", 16, 12, TRIG, "a step down with an arrow: sent on reaching 0",
     line(pts([(1.5, 2.5), (6.5, 2.5), (6.5, 10.5), (14.5, 10.5)]), PAPER, 1) + line("M11.5 1.5V6", ACCENT, 1) +
     arrow_head(11.5, 8.5, 90, 3))
icon("trigger_both", 16, 12, TRIG, "a pulse with arrows up and down: sent on reaching or leaving 0",
     line(pts([(0.5, 10.5), (4.5, 10.5), (4.5, 2.5), (11.5, 2.5), (11.5, 10.5), (15.5, 10.5)]), PAPER, 1) +
     arrow_head(2.5, 4, 270, 3) + arrow_head(13.5, 8.5, 90, 3))
icon("trigger_inc", 9, 9, TRIG, "a plus: sent when the value grows", plus(1, 1, 7))
icon("trigger_dec", 9, 1, TRIG, "a minus rule: sent when the value falls", box(1, 0, 7, 1, ACCENT, None))

# the AutoMap button -------------------------------------------------------
icon("magic_wand", 14, 14, "button", "a wand with a sparkle: find a free MIDI range",
     line("M2 12L8.5 5.5", SHADE, 2, cap="butt") + line("M7.5 6.5L9 5", PAPER, 2, cap="butt") +
     poly([(10.5, 0.5), (11.3, 2.7), (13.5, 3.5), (11.3, 4.3), (10.5, 6.5), (9.7, 4.3), (7.5, 3.5), (9.7, 2.7)], AMBER) +
     box(3, 2, 1, 1, AMBER, None) + box(12, 9, 1, 1, AMBER, None))

# toolbar (24 x 24; "_on" is the same glyph one pixel lower on the plate) --


def toolbar(base, what, glyph):
    icon(base + "_off", 24, 24, "toolbar", what, glyph)
    icon(base + "_on", 24, 24, "toolbar", "as `%s_off` on the pressed plate" % base,
         plate(24) + '<g transform="translate(0 1)">' + glyph + "</g>")


def cable(d):
    return line(d, SHADE, 2)


toolbar("connect", "a plug and a socket apart: connect to a device",
        cable("M1.5 12H4") + box(3, 7, 5, 10, PAPER, INK, 1) + box(8, 8, 4, 2, SLATE) + box(8, 14, 4, 2, SLATE) +
        box(15, 6, 6, 12, PAPER, INK, 1) + box(16, 8, 2, 2, INK, None) + box(16, 14, 2, 2, INK, None) +
        cable("M21 12H23"))
toolbar("disconnect", "the plug in its socket with a green band: connected, press to disconnect",
        cable("M1.5 12H6") + box(5, 7, 6, 10, PAPER, INK, 1) + box(10, 6, 8, 12, PAPER, INK, 1) +
        box(10, 6, 2, 12, GREEN, INK) + cable("M18 12H23"))
toolbar("sync", "two arrows circling each other: keep the device in step",
        line(arc_path(12, 12, 7, 200, 330), ACCENT, 2, cap="butt") + arrow_head(19.5, 9.5, 60, 4.5) +
        line(arc_path(12, 12, 7, 20, 150), ACCENT, 2, cap="butt") + arrow_head(4.5, 14.5, 240, 4.5))
toolbar("midi_map", "a MIDI socket pointing at a fader: the MIDI map",
        disc(8, 12, 7, PAPER) + box(4, 11, 2, 2, INK, None) + box(10, 11, 2, 2, INK, None) +
        box(5, 7, 2, 2, INK, None) + box(9, 7, 2, 2, INK, None) + box(7, 15, 2, 3, INK, None) +
        box(18, 4, 1, 16, SHADE, None) + box(16, 13, 5, 3, ACCENT))


def create(base, what, glyph):
    toolbar(base, what + " and a plus", glyph + plus(14, 14, 9))


create("new_int", "an interface page with two controls",
       box(3, 3, 15, 18, PAPER, INK, 2) + box(6, 6, 4, 7, SLATE) + box(11, 6, 4, 4, ACCENT))
create("new_expr", "a tag with x and an equals sign: an expression",
       box(2, 4, 16, 12, PAPER, INK, 2) + line("M5 7L9 12M9 7L5 12", INK, 1.5, cased=False) +
       box(11, 8, 5, 2, ACCENT, None) + box(11, 11, 5, 2, ACCENT, None))
create("new_midi", "a MIDI socket",
       disc(10, 10, 8, PAPER) + box(5, 9, 2, 2, INK, None) + box(13, 9, 2, 2, INK, None) +
       box(6.5, 5, 2, 2, INK, None) + box(11.5, 5, 2, 2, INK, None) + box(9, 14, 2, 3, INK, None))
create("new_reso", "a picture with a hill and a sun: an image resource",
       box(2, 3, 17, 14, PAPER, INK, 1) + poly([(3.5, 15.5), (8.5, 9.5), (12, 13), (14, 11), (17.5, 15.5)], ACCENT) +
       disc(14.5, 7, 2, AMBER))
create("new_script", "a page with code braces: a script",
       shape("M3.5 2.5H12.5L16.5 6.5V20.5H3.5Z", PAPER) + shape("M12.5 2.5V6.5H16.5", SLATE) +
       line("M8 9.5H7V12L6 13L7 14V16.5H8", ACCENT, 1.2, cased=False) +
       line("M12 9.5H13V12L14 13L13 14V16.5H12", ACCENT, 1.2, cased=False))

# palette (32 x 32: the kind pictured on the dark tile) ------------------


def pal(kind, what, glyph):
    icon("palette_" + kind, 32, 32, "palette", what, tile() + glyph)


pal("breakpoint", "an envelope with its break points",
    line(pts([(5, 24), (10, 9), (17, 15), (23, 15), (27, 24)]), PAPER, 1.5) +
    "".join(box(x - 2, y - 2, 4, 4, ACCENT) for x, y in [(10, 9), (17, 15), (23, 15)]))
pal("canvas", "a drawing surface with a free curve and a circle",
    box(5, 6, 22, 20, PAPER, INK, 1) + line("M8 21C11 10 15 25 19 12", ACCENT, 2, cased=False) +
    '<circle cx="21.5" cy="19.5" r="3" fill="none" stroke="%s"/>' % SHADE)
pal("container", "a frame holding a fader and a knob",
    box(4, 5, 24, 22, SHADE, INK, 2) + box(4, 5, 24, 5, SLATE, INK, 2) + box(8, 13, 5, 11, PAPER, INK, 1) +
    disc(20.5, 18.5, 4.5, PAPER))
pal("custombutton", "a blue button with a play glyph",
    box(5, 8, 22, 16, ACCENT, INK, 3) + poly([(13.5, 11.5), (19.5, 16), (13.5, 20.5)], PAPER))
pal("fader", "a fader: track, blue level and cap",
    box(14, 5, 4, 22, INK, None) + box(15, 14, 2, 12, ACCENT, None) + box(9, 10, 14, 7, PAPER, INK, 1) +
    box(10, 13, 12, 1, SHADE, None))
pal("gesture", "a finger's path swiping across",
    line("M6 24C10 12 18 10 25 8", SLATE, 2) + arrow_head(27, 7.5, -18, 5, PAPER) + disc(7, 23, 3.5, ACCENT))
pal("image", "a picture: a hill and a sun",
    box(5, 7, 22, 18, PAPER, INK, 1) + poly([(6.5, 23.5), (13, 14), (17, 19), (20, 16), (25.5, 23.5)], ACCENT) +
    disc(21, 11.5, 2.5, AMBER))
pal("knob", "a knob with its blue arc and pointer",
    line(arc_path(16, 17, 10, 135, 300), SHADE, 2, cap="butt") + line(arc_path(16, 17, 10, 135, 240), ACCENT, 2,
                                                                         cased=False, cap="butt") +
    disc(16, 17, 6.5, PAPER) + line("M16 17L13 11.5", INK, 1.5, cased=False))
pal("leds", "four lamps, two of them lit",
    disc(11, 11, 4.5, GREEN) + disc(21, 11, 4.5, SHADE) + disc(11, 21, 4.5, SHADE) + disc(21, 21, 4.5, AMBER) +
    disc(10, 10, 1.2, PAPER, None) + disc(20, 20, 1.2, PAPER, None))
pal("korvomenu", "a drop-down field with its list, one row chosen",
    box(5, 5, 22, 7, PAPER, INK, 1) + poly([(21.5, 7.5), (25.5, 7.5), (23.5, 9.5)], INK, None) +
    box(5, 12, 22, 15, SLATE, INK, 0) + box(6, 17, 20, 4, ACCENT, None) +
    box(8, 14, 11, 1, INK, None) + box(8, 18.5, 9, 1, PAPER, None) + box(8, 23, 12, 1, INK, None))
pal("monitor", "a read-out showing a value",
    box(4, 9, 24, 14, INK, SHADE, 2) + "".join(
        box(x, 12, 4, 1, ACCENT, None) + box(x, 15.5, 4, 1, ACCENT, None) + box(x, 19, 4, 1, ACCENT, None) +
        box(x + 4, 12, 1, 8, ACCENT, None) for x in (7, 18)) + box(14, 19, 2, 1, ACCENT, None))
pal("multiball", "a field with three balls and the crosshair of one",
    box(4, 4, 24, 24, INK, SHADE, 1) + box(11, 5, 1, 22, SHADE, None) + box(5, 20, 22, 1, SHADE, None) +
    disc(11.5, 20.5, 3.5, ACCENT) + disc(21, 10, 3, GREEN) + disc(21.5, 22.5, 2.5, AMBER))
pal("multislider", "a row of sliders at different levels",
    "".join(box(x, 27 - h, 5, h, PAPER if i == 2 else ACCENT, INK) for i, (x, h) in
            enumerate([(4, 10), (9, 17), (14, 21), (19, 13), (24, 7)])))
pal("pads", "nine pads, one struck",
    "".join(box(5 + 8 * c, 5 + 8 * r, 7, 7, AMBER if (r, c) == (1, 2) else SLATE, INK, 1.5)
            for r in range(3) for c in range(3)))
pal("range", "a track with two caps and the range between them",
    box(14, 4, 4, 24, INK, None) + box(15, 10, 2, 13, ACCENT, None) + box(10, 7, 12, 5, PAPER, INK, 1) +
    box(10, 21, 12, 5, PAPER, INK, 1))
pal("ringarea", "a ring with a ball held in it",
    '<circle cx="16" cy="16" r="10.5" fill="%s" stroke="%s" stroke-width="4"/>' % (INK, INK) +
    '<circle cx="16" cy="16" r="10.5" fill="%s" stroke="%s" stroke-width="2"/>' % (TILE, SLATE) +
    box(16, 9, 1, 14, SHADE, None) + box(9, 16, 14, 1, SHADE, None) + disc(19.5, 12.5, 3.5, ACCENT))
pal("signalscope", "a wave on a scope's grid",
    box(4, 6, 24, 20, INK, SHADE, 1) + box(5, 16, 22, 1, SHADE, None) + box(16, 7, 1, 18, SHADE, None) +
    line("M5.5 16C8 6 11 6 13 16S18 26 21 16S25 9 26.5 12", GREEN, 1.5, cased=False))
pal("stepnote", "a note grid with a few notes set",
    box(4, 5, 24, 22, INK, SHADE, 1) + "".join(box(5, y, 22, 1, TILE, None) for y in (10, 15, 20)) +
    box(6, 21, 6, 4, ACCENT) + box(12, 11, 6, 4, ACCENT) + box(19, 16, 7, 4, PAPER))
pal("stepslider", "a row of step bars with the playing step lit",
    "".join(box(x, 26 - h, 3, h, AMBER if i == 3 else SLATE, INK) for i, (x, h) in
            enumerate([(4, 8), (7, 14), (10, 11), (13, 18), (16, 6), (19, 12), (22, 16), (25, 9)])) +
    box(4, 27, 24, 1, SHADE, None))
pal("stepswitch", "two rows of step switches, some on",
    "".join(box(4 + 6 * c, 9 + 8 * r, 6, 7, ACCENT if (r * 4 + c) in (0, 2, 5, 7) else SHADE, INK, 1)
            for r in range(2) for c in range(4)))
pal("surfacelcd", "a wide display with two lines of text",
    box(2, 9, 28, 14, "#283a34", INK, 1) + "".join(box(5 + 4 * i, 12, 3, 3, "#9fd8b4", None) for i in range(6)) +
    "".join(box(5 + 4 * i, 17, 3, 3, "#9fd8b4", None) for i in range(4)))
pal("switches", "two switches, the left one on",
    box(7, 5, 7, 22, INK, SHADE, 3) + box(8, 6, 5, 9, ACCENT, INK, 2) + box(18, 5, 7, 22, INK, SHADE, 3) +
    box(19, 17, 5, 9, SLATE, INK, 2))
pal("text", "a capital T above a line of text",
    shape("M7.5 5.5H24.5V10.5H18.5V22.5H13.5V10.5H7.5Z", PAPER) + box(6, 25, 20, 2, SLATE, None))

# lock ---------------------------------------------------------------------
icon("locked", 8, 11, "lock", "a closed padlock",
     '<path d="M2 5.5V3.5A2 2 0 0 1 6 3.5V5.5" fill="none" stroke="%s" stroke-width="3"/>' % INK +
     '<path d="M2 5.5V3.5A2 2 0 0 1 6 3.5V5.5" fill="none" stroke="%s" stroke-width="1"/>' % SLATE +
     box(0, 5, 8, 6, AMBER, INK, 1) + box(3, 7, 2, 2, INK, None))
icon("unlock", 16, 11, "lock", "an open padlock, its shackle swung to the right",
     '<path d="M6 5.5V3.5A2 2 0 0 1 10 3.5V4.5" fill="none" stroke="%s" stroke-width="3"/>' % INK +
     '<path d="M6 5.5V3.5A2 2 0 0 1 10 3.5V4.5" fill="none" stroke="%s" stroke-width="1"/>' % SLATE +
     box(0, 5, 8, 6, SLATE, INK, 1) + box(3, 7, 2, 2, INK, None))

# text -----------------------------------------------------------------------
icon("icon_text", 14, 14, "text", "a capital T with a line below",
     shape("M1.5 1.5H12.5V4.5H8.5V10.5H5.5V4.5H1.5Z", PAPER) + box(2, 12, 10, 1, SHADE, None))

# button icons (16 x 16: light glyphs in an ink edge, for any button colour) --


def btn(name, what, body):
    icon("icon_button_" + name, 16, 16, "button", what, body)


def glyph_line(d, width=2):
    return line(d, PAPER, width)


btn("square", "a square (stop)", box(3, 3, 10, 10, PAPER))
btn("round", "a rounded square", box(3, 3, 10, 10, PAPER, INK, 3))
btn("circle", "a disc (record)", disc(8, 8, 5.5, PAPER))
btn("pause", "two bars (pause)", box(3, 2, 4, 12, PAPER) + box(9, 2, 4, 12, PAPER))
btn("right", "a triangle to the right (play)", poly([(4.5, 2.5), (13.5, 8), (4.5, 13.5)], PAPER))
btn("up", "a triangle upwards", poly([(2.5, 12.5), (8, 3.5), (13.5, 12.5)], PAPER))
btn("forward", "two triangles to the right (forward)",
    poly([(1.5, 3.5), (8, 8), (1.5, 12.5)], PAPER) + poly([(7.5, 3.5), (14, 8), (7.5, 12.5)], PAPER))
btn("end", "a triangle against a bar (to the end)", poly([(2.5, 3.5), (10, 8), (2.5, 12.5)], PAPER) + box(11, 3, 3, 10, PAPER))
btn("power", "the power sign",
    glyph_line(arc_path(8, 9, 5, -50, 230)) + glyph_line("M8 2V8"))
btn("cross", "a cross (close)", glyph_line("M4 4L12 12M12 4L4 12", 2.5))
btn("expand", "four arrows out to the corners",
    glyph_line("M3 3L6.5 6.5M13 3L9.5 6.5M3 13L6.5 9.5M13 13L9.5 9.5", 1.5) +
    "".join(poly(p, PAPER) for p in ([(1.5, 1.5), (6.5, 1.5), (1.5, 6.5)], [(14.5, 1.5), (14.5, 6.5), (9.5, 1.5)],
                                       [(1.5, 14.5), (1.5, 9.5), (6.5, 14.5)], [(14.5, 14.5), (9.5, 14.5), (14.5, 9.5)])))
btn("expandhorizontal", "arrows out to the left and right",
    glyph_line("M4 8H12", 2) + poly([(0.5, 8), (5.5, 3.5), (5.5, 12.5)], PAPER) + poly([(15.5, 8), (10.5, 3.5), (10.5, 12.5)], PAPER))
btn("filtershelf", "a shelf curve: low, a slope, high", glyph_line("M1.5 11.5H5C7 11.5 8 4.5 11 4.5H14.5"))
btn("filterlopass", "a low-pass curve: flat, then falling", glyph_line("M1.5 5.5H8C11 5.5 12 9 14 13"))
btn("filterbandpass", "a band-pass curve: a hump", glyph_line("M1.5 13C4 13 5 4.5 8 4.5S12 13 14.5 13"))
btn("filterpeak", "a peak on a flat line", glyph_line("M1.5 10H5C6.5 10 7 3.5 8 3.5S9.5 10 11 10H14.5"))
btn("foldright", "a chevron folding to the right", glyph_line("M4 3L9 8L4 13M9 3L14 8L9 13", 1.8))
btn("foldup", "a chevron folding upwards", glyph_line("M3 12L8 7L13 12M3 7L8 2L13 7", 1.8))
btn("maximize", "a window with a heavy top bar", box(2, 3, 12, 10, INK, PAPER, 0) + box(2, 3, 12, 3, PAPER))
btn("minimize", "a bar at the bottom", box(2, 10, 12, 3, PAPER))
btn("refresh", "a circling arrow",
    glyph_line(arc_path(8, 8, 5, -60, 230)) + poly([(8.5, 0.5), (13.5, 3.5), (9, 6.5)], PAPER))
btn("wavesine", "a sine wave", glyph_line("M1.5 8C4 1 6 1 8 8S12 15 14.5 8"))
btn("wavetri", "a triangle wave", glyph_line(pts([(1.5, 8), (4.5, 3), (11.5, 13), (14.5, 8)])))
btn("wavesaw", "a sawtooth wave", glyph_line(pts([(1.5, 12), (7.5, 3.5), (7.5, 12), (14, 3.5), (14, 8)])))
btn("wavesquare", "a square wave", glyph_line(pts([(1.5, 12), (1.5, 4), (8, 4), (8, 12), (14.5, 12), (14.5, 4)]), 1.8))
btn("waveranda", "random steps (sample and hold)",
    glyph_line(pts([(1.5, 9), (4.5, 9), (4.5, 3.5), (8, 3.5), (8, 12.5), (11, 12.5), (11, 6.5), (14.5, 6.5)]), 1.8))
btn("waverandb", "a smooth random wave", glyph_line("M1.5 10C3 4 4.5 4 6 9S8.5 13 10 7S12.5 3 14.5 9"))
btn("mixer", "three faders at different levels",
    "".join(box(x, 2, 2, 12, SHADE, None) + box(x - 1, y, 4, 3, PAPER) for x, y in [(3, 8), (7, 3), (11, 6)]))
btn("channel", "a channel strip: a knob above a fader",
    disc(8, 4, 3, PAPER) + box(7, 8, 2, 7, SHADE, None) + box(5, 10, 6, 3, PAPER))
btn("sends", "a knob sending to the right",
    disc(6, 8, 4.5, PAPER) + line("M6 8L6 4.5", INK, 1.2, cased=False) + glyph_line("M11 8H13", 1.5) +
    poly([(12.5, 5), (15.5, 8), (12.5, 11)], PAPER))
btn("plugins", "a block with plug pins: plug-ins",
    box(2, 5, 12, 9, PAPER, INK, 1) + box(4, 1, 3, 5, SLATE) + box(9, 1, 3, 5, SLATE) + box(5, 8, 6, 1, SHADE, None) +
    box(5, 10, 4, 1, SHADE, None))

# ---- writing ----------------------------------------------------------------

ORDER = [
    "alias_object", "zarn_param", "zarn_param_send", "zarn_internal_variable", "zarn_variable", "zarn_variable_bad",
    "zarn_variable_send", "zarn_function", "zarn_function_bad", "zarn_midi", "zarn_midi_bad", "zarn_global_close",
    "zarn_global_open", "zarn_internal", "zarn_internal_close", "zarn_internal_open", "trigger_none", "trigger_any",
    "trigger_up", "trigger_down", "trigger_both", "trigger_inc", "trigger_dec", "magic_wand", "connect_off",
    "connect_on", "disconnect_off", "disconnect_on", "sync_off", "sync_on", "midi_map_off", "midi_map_on",
    "new_int_off", "new_int_on", "new_expr_off", "new_expr_on", "new_midi_off", "new_midi_on", "new_reso_off",
    "new_reso_on", "new_script_off", "new_script_on", "palette_breakpoint", "palette_canvas", "palette_container",
    "palette_custombutton", "palette_fader", "palette_gesture", "palette_image", "palette_knob", "palette_leds",
    "palette_korvomenu", "palette_monitor", "palette_multiball", "palette_multislider", "palette_pads",
    "palette_range", "palette_ringarea", "palette_signalscope", "palette_stepnote", "palette_stepslider",
    "palette_stepswitch", "palette_surfacelcd", "palette_switches", "palette_text", "locked", "unlock", "icon_text",
] + ["icon_button_" + n for n in (
    "square round circle pause right up forward end power cross expand expandhorizontal filtershelf filterlopass "
    "filterbandpass filterpeak foldright foldup maximize minimize refresh wavesine wavetri wavesaw wavesquare "
    "waveranda waverandb mixer channel sends plugins").split()]


def svg(w, h, body, view=None):
    vb = view or "0 0 %s %s" % (f(w), f(h))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="%s">\n%s\n</svg>\n' %
            (w, h, vb, body))


def main():
    by_name = {i[0]: i for i in ICONS}
    assert len(by_name) == len(ICONS) == 99, len(ICONS)
    assert sorted(ORDER) == sorted(by_name), set(ORDER) ^ set(by_name)
    for old in os.listdir(HERE):
        if old.endswith(".svg"):
            os.remove(os.path.join(HERE, old))
    for name in ORDER:
        _, w, h, w2, h2, _, _, body = by_name[name]
        with open(os.path.join(HERE, name + ".svg"), "w") as out:
            out.write(svg(w, h, body))
        if (w2, h2) != (2 * w, 2 * h):
            # Trim half a pixel where the twin is one pixel short of double:
            # from every side that is short, so the drawing stays centred.
            tx = (2 * w - w2) / 4.0
            ty = (2 * h - h2) / 4.0
            view = "%s %s %s %s" % (f(tx), f(ty), f(w2 / 2.0), f(h2 / 2.0))
            if name == "trigger_any":
                view = "0 0 %s %s" % (f(w2 / 2.0), f(h2 / 2.0))
            with open(os.path.join(HERE, name + "@2x.svg"), "w") as out:
                out.write(svg(w2, h2, body, view))
    rows = []
    for name in ORDER:
        _, w, h, w2, h2, group, what, _ = by_name[name]
        rows.append("| `%s` | %d x %d | %d x %d | %s | %s |" % (name, w, h, w2, h2, group, what))
    readme = os.path.join(HERE, "README.md")
    with open(readme) as src:
        text = src.read()
    start = text.index("<!-- table -->") + len("<!-- table -->\n")
    end = text.index("<!-- end of table -->")
    with open(readme, "w") as out:
        out.write(text[:start] + "\n".join(rows) + "\n" + text[end:])


if __name__ == "__main__":
    main()
