"""Draws a skin's panel background as SVG: header, slider cards with their
tracks and labels, and the button strip. The knob picture is drawn separately
(knob.py) and put into the skin's first rows when the JPEG is made.

Every slider card is drawn alike and with a flat fill, so that the rows a
knob travels over look the same on every track; the knob's soft edges are
blended against exactly those rows.
"""

import functools
import math

from font_metrics import FontMetrics, find_font
from layout import KNOB_WIDTH, PANEL_ROW

FONT = "DejaVu Sans"

BACKGROUND_TOP = "#1d2636"
BACKGROUND_BOTTOM = "#0c1018"
CARD = "#1f2939"
CARD_EDGE = "#2e3a50"
CARD_HIGHLIGHT = "#36445c"
GROOVE = "#070a10"
GROOVE_LIP = "#34405a"
TICK = "#3c4961"
TICK_MAJOR = "#5b6a85"
TEXT = "#e9eef6"
TEXT_DIM = "#8491aa"
TEAL = "#2ec4b6"
TEAL_LIGHT = "#8ef0e5"
AMBER = "#eda53c"
STRIP = "#10151e"
STRIP_EDGE = "#2a3447"
BUTTON_TOP = "#2e394d"
BUTTON_BOTTOM = "#1f2838"
BUTTON_EDGE = "#3e4c67"

CARD_ABOVE = 30  # card rows above and below a slider's top, at most
CARD_BELOW = 30
GROOVE_MARGIN = 3  # the groove reaches this far beyond the knob's travel

# On a 240 x 320 screen the device shows this art shrunk 2:1 by keeping the
# even columns and rows of the panel. So that ticks, rules and icons survive,
# they are drawn at least two pixels thick and, where the art is free to
# choose, with their edges on even panel coordinates. Text is set on even
# baselines, bold, and large enough that its x-height is about four screen
# pixels once halved; build_skin.py prepares its pixels for the halving.
RULE = 2  # the thickness of every rule, edge, tick and icon stroke
LABEL_TEXT = 18  # a slider's name
SMALL_TEXT = 16  # captions, headings and the help line
STRIP_TEXT = 14  # the button strip's words, the most its narrowest button holds


def even_below(v):
    return v - v % 2


def even_above(v):
    return v + v % 2


def outlined_box(left, top, right, bottom, rx, fill, edge):
    """A rounded box whose edge, RULE wide, lies inside left..right, top..bottom."""
    inset = RULE / 2
    return (
        f'<rect x="{left + inset}" y="{top + inset}" width="{right - left - RULE}"'
        f' height="{bottom - top - RULE}" rx="{rx}" fill="{fill}" stroke="{edge}" stroke-width="{RULE}"/>'
    )


def highlight(left, right, row, colour, opacity):
    """A one-pixel sheen on an even row, just inside a box's top edge."""
    return f'<rect x="{left}" y="{row}" width="{right - left}" height="1" fill="{colour}" fill-opacity="{opacity}"/>'


def defs():
    return f"""
  <defs>
    <linearGradient id="background" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{BACKGROUND_TOP}"/>
      <stop offset="1" stop-color="{BACKGROUND_BOTTOM}"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.2" cy="0" r="0.7">
      <stop offset="0" stop-color="{TEAL}" stop-opacity="0.16"/>
      <stop offset="1" stop-color="{TEAL}" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="accent" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="{TEAL}" stop-opacity="0.9"/>
      <stop offset="0.6" stop-color="{TEAL}" stop-opacity="0.25"/>
      <stop offset="1" stop-color="{TEAL}" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="button" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{BUTTON_TOP}"/>
      <stop offset="1" stop-color="{BUTTON_BOTTOM}"/>
    </linearGradient>
    <linearGradient id="wave" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="{TEAL}" stop-opacity="0"/>
      <stop offset="0.5" stop-color="{TEAL}" stop-opacity="0.55"/>
      <stop offset="1" stop-color="{TEAL}" stop-opacity="0"/>
    </linearGradient>
  </defs>"""


def text(x, y, content, size, colour=TEXT, weight="normal", anchor="start", spacing=0):
    extra = f' letter-spacing="{spacing}"' if spacing else ""
    return (
        f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}"'
        f' fill="{colour}" text-anchor="{anchor}"{extra}>{content}</text>'
    )


# ---- small line icons, drawn in a 14 x 14 box at (x, y)


def icon(kind, x, y, colour=TEAL):
    stroke = f'fill="none" stroke="{colour}" stroke-width="{RULE}" stroke-linecap="round" stroke-linejoin="round"'
    g = f'<g transform="translate({x},{y})">'
    if kind == "speaker":
        g += f'<path d="M1.5 5 H4.5 L8 2 V12 L4.5 9 H1.5 Z" fill="{colour}" stroke="{colour}" stroke-width="1" stroke-linejoin="round"/>'
        g += f'<path d="M10 4.5 Q12 7 10 9.5" {stroke}/><path d="M11.8 2.5 Q15 7 11.8 11.5" {stroke}/>'
    elif kind == "headphones":
        g += f'<path d="M2 9 V7 A5 5 0 0 1 12 7 V9" {stroke}/>'
        g += f'<rect x="1" y="8" width="3" height="5" rx="1" fill="{colour}"/>'
        g += f'<rect x="10" y="8" width="3" height="5" rx="1" fill="{colour}"/>'
    elif kind == "orbit":
        g += f'<ellipse cx="7" cy="7" rx="6.2" ry="2.8" {stroke}/>'
        g += f'<ellipse cx="7" cy="7" rx="2.8" ry="6.2" {stroke} opacity="0.55"/>'
        g += f'<circle cx="7" cy="7" r="1.7" fill="{colour}"/>'
    elif kind == "treble":
        points = " ".join(f"{0.5 + i * 0.5:.2f},{7 - 4 * math.sin(i * 0.5 * 1.9):.2f}" for i in range(27))
        g += f'<polyline points="{points}" {stroke}/>'
    elif kind == "bass":
        points = " ".join(f"{0.5 + i * 0.5:.2f},{7 - 5 * math.sin(i * 0.5 * 0.48):.2f}" for i in range(27))
        g += f'<polyline points="{points}" {stroke}/>'
    elif kind == "save":
        g += f'<path d="M2 1.5 H10 L12.5 4 V12.5 H2 Z" {stroke}/>'
        g += f'<rect x="4.5" y="1.5" width="5" height="3.5" fill="{colour}"/>'
        g += f'<rect x="4" y="8" width="6" height="4.5" rx="0.5" fill="{colour}"/>'
    elif kind == "tray":
        g += f'<path d="M7 1.5 V8.5 M3.8 5.5 L7 8.7 L10.2 5.5" {stroke}/>'
        g += f'<path d="M1.5 10 V12.5 H12.5 V10" {stroke}/>'
    elif kind == "about":
        g += f'<circle cx="7" cy="7" r="5.8" {stroke}/>'
        g += f'<circle cx="7" cy="4.2" r="1" fill="{colour}"/>'
        g += f'<path d="M7 6.5 V10.3" {stroke}/>'
    return g + "</g>"


def faders_mark(x, y, scale=1.0):
    """Mirelo's mark, the three faders of its icon, in a 28 x 28 box."""
    parts = [f'<g transform="translate({x},{y}) scale({scale})">']
    parts.append(f'<rect x="0" y="0" width="28" height="28" rx="7" fill="#141a26" stroke="{CARD_EDGE}"/>')
    for track_x, knob_y in ((7, 16), (14, 7), (21, 11)):
        parts.append(f'<rect x="{track_x - 1}" y="4" width="2" height="20" rx="1" fill="#3a4659"/>')
        parts.append(f'<rect x="{track_x - 1}" y="{knob_y + 3}" width="2" height="{21 - knob_y}" rx="1" fill="{TEAL}"/>')
        parts.append(f'<rect x="{track_x - 3.5}" y="{knob_y}" width="7" height="4" rx="1.5" fill="#e9eef6"/>')
    parts.append("</g>")
    return "".join(parts)


def waveform(x0, x1, centre, amplitude, phase=0.0):
    """A soft audio waveform, as decoration."""
    points_top = []
    points_bottom = []
    steps = int(x1 - x0)
    for i in range(steps + 1):
        t = i / steps
        envelope = math.sin(math.pi * t) ** 1.5
        a = (
            0.55 * math.sin(2 * math.pi * (7 * t + phase))
            + 0.3 * math.sin(2 * math.pi * (17 * t + 2 * phase))
            + 0.15 * math.sin(2 * math.pi * (41 * t + 3 * phase))
        )
        h = amplitude * envelope * (0.35 + 0.65 * abs(a))
        points_top.append(f"{x0 + i:.1f},{centre - h:.2f}")
        points_bottom.append(f"{x0 + i:.1f},{centre + h:.2f}")
    outline = " ".join(points_top + list(reversed(points_bottom)))
    return (
        f'<polygon points="{outline}" fill="url(#wave)" opacity="0.35"/>'
        f'<polyline points="{" ".join(points_top)}" fill="none" stroke="url(#wave)" stroke-width="1.2"/>'
        f'<line x1="{x0}" y1="{centre}" x2="{x1}" y2="{centre}" stroke="{TEAL}" stroke-opacity="0.18"/>'
    )


# ---- the sliders


def card_box(layout, slider):
    """The card behind a slider: its left, top, right and bottom edges."""
    top, bottom = even_above(slider.top - CARD_ABOVE), even_below(slider.top + CARD_BELOW)
    if layout.name == "portrait":
        return 12, top, 468, bottom
    left_column = slider.left < layout.width // 2
    return (0, top, 320, bottom) if left_column else (322, top, 640, bottom)


def slider_card(layout, slider):
    left, top, right, bottom = card_box(layout, slider)
    parts = [
        outlined_box(left, top, right, bottom, 10, CARD, CARD_EDGE),
        highlight(left + 10, right - 10, top + RULE, CARD_HIGHLIGHT, 0.7),
    ]
    # Label and caption above the knob's rows, on an even baseline.
    baseline = even_below(slider.top - 8)
    parts.append(icon(slider.icon, left + 10, baseline - 13))
    parts.append(text(left + 32, baseline, slider.label, LABEL_TEXT, weight="bold"))
    parts.append(text(right - 12, baseline, slider.caption, SMALL_TEXT, TEXT_DIM, weight="bold", anchor="end"))

    # The groove, centred on the knob's rows, a little longer than its travel.
    groove_left = slider.knob_left - GROOVE_MARGIN
    groove_right = slider.knob_left + slider.knob_travel + KNOB_WIDTH + GROOVE_MARGIN
    y = slider.top + 7
    parts.append(f'<rect x="{groove_left}" y="{y}" width="{groove_right - groove_left}" height="6" rx="3" fill="{GROOVE}"/>')
    # The lip lies in the knob's rows, which keep their place under the
    # slider's top whatever its parity, so it is thick enough for either.
    parts.append(f'<rect x="{groove_left + 2}" y="{y + 6}" width="{groove_right - groove_left - 4}" height="{RULE}" fill="{GROOVE_LIP}" opacity="0.6"/>')
    parts.extend(ticks(slider))
    return "".join(parts)


def ticks(slider):
    """Ticks below the knob's rows, one under each tenth of the travel: RULE
    wide from an even column, the long ones from an even row."""
    first = slider.knob_left + KNOB_WIDTH / 2
    top = even_above(slider.top + 20)
    parts = []
    for i in range(11):
        x = even_below(round(first + slider.knob_travel * i / 10))
        major = i in (0, 5, 10)
        y = top if major else top + RULE
        parts.append(
            f'<rect x="{x}" y="{y}" width="{RULE}" height="{top + 3 * RULE - y}"'
            f' fill="{TICK_MAJOR if major else TICK}"/>'
        )
    return parts


# ---- the button strip

BUTTON_TEXT = {
    "save": ("save", "Save"),
    "profile1": (None, "Profile 1"),
    "profile2": (None, "Profile 2"),
    "profile3": (None, "Profile 3"),
    "profile4": (None, "Profile 4"),
    "tray": ("tray", "Hide"),
    "about": ("about", "About"),
}


@functools.lru_cache(maxsize=None)
def bold_metrics():
    return FontMetrics(find_font(f"{FONT}:bold"))


def text_width(content, size):
    return bold_metrics().width(content, size)


ICON_SIZE = 12
ICON_GAP = 4


BUTTON_INSET = 1  # the gap on either side of a button, at least
BUTTON_HEIGHT = 28
TIGHT_SPACING = -0.5  # letter spacing for a label that would not fit its button otherwise


def button_box(b):
    """A button's left edge and width."""
    left = even_above(b.first + BUTTON_INSET)
    return left, even_below(b.last + 1 - BUTTON_INSET) - left


def icons_fit(layout):
    """Whether every button with an icon has room for it beside its label;
    the strip shows its icons on all of them or on none."""
    for b in layout.buttons:
        glyph, label = BUTTON_TEXT[b.name]
        if glyph and ICON_SIZE + ICON_GAP + text_width(label, STRIP_TEXT) > button_box(b)[1] - 8:
            return False
    return True


def button(layout, b):
    top = even_above(layout.strip_top)
    left, width = button_box(b)
    parts = [
        outlined_box(left, top, left + width, top + BUTTON_HEIGHT, 6, "url(#button)", BUTTON_EDGE),
        highlight(left + 6, left + width - 6, top + RULE, "#4a5a78", 0.6),
    ]
    glyph, label = BUTTON_TEXT[b.name]
    size = STRIP_TEXT
    centre = left + width / 2
    baseline = top + 20
    spacing = TIGHT_SPACING if text_width(label, size) > width - 8 else 0
    if b.name.startswith("profile"):
        word, digit = label.split()
        extra = f' letter-spacing="{spacing}"' if spacing else ""
        parts.append(
            f'<text x="{centre}" y="{baseline}" font-family="{FONT}" font-size="{size}"'
            f' font-weight="bold" fill="{TEXT}" text-anchor="middle"{extra}>{word}'
            f' <tspan fill="{TEAL_LIGHT}">{digit}</tspan></text>'
        )
        return "".join(parts)
    if not icons_fit(layout):
        parts.append(text(centre, baseline, label, size, TEXT, weight="bold", anchor="middle", spacing=spacing))
        return "".join(parts)
    label_width = text_width(label, size)
    x = centre - (ICON_SIZE + ICON_GAP + label_width) / 2
    colour = AMBER if b.name == "save" else TEAL
    parts.append(f'<g transform="translate({x:.1f},{top + 8}) scale({ICON_SIZE / 14})">{icon(glyph, 0, 0, colour)}</g>')
    parts.append(text(round(x + ICON_SIZE + ICON_GAP, 1), baseline, label, size, TEXT, weight="bold"))
    return "".join(parts)


def strip(layout):
    top = even_below(layout.strip_top - 5)
    parts = [
        f'<rect x="0" y="{top}" width="{layout.width}" height="{layout.height - top}" fill="{STRIP}"/>',
        f'<rect x="0" y="{top}" width="{layout.width}" height="{RULE}" fill="{STRIP_EDGE}"/>',
    ]
    parts.extend(button(layout, b) for b in layout.buttons)
    return "".join(parts)


# ---- the two panels


def portrait_extras(layout):
    parts = [
        f'<rect x="0" y="0" width="{layout.width}" height="120" fill="url(#glow)"/>',
        faders_mark(14, 8),
        text(52, 30, "Mirelo", 25, TEXT, weight="bold"),
        text(466, 30, "SOUND SETTINGS", SMALL_TEXT, TEXT_DIM, weight="bold", anchor="end", spacing=2),
        waveform(24, 456, 470, 20),
        text(240, 516, "Save, then a profile: stores the sound", SMALL_TEXT, TEXT_DIM, weight="bold",
             anchor="middle"),
        text(240, 538, "a profile alone: recalls it", SMALL_TEXT, TEXT_DIM, weight="bold", anchor="middle"),
    ]
    return "".join(parts)


def section(x0, x1, y, title):
    """A small section heading with a rule running to the right."""
    width = bold_metrics().width(title, SMALL_TEXT) + 2 * len(title)
    rule_left = even_above(round(x0 + width + 8))
    return (
        text(x0, y, title, SMALL_TEXT, TEXT_DIM, weight="bold", spacing=2)
        + f'<rect x="{rule_left}" y="{even_below(y - 4)}" width="{even_above(x1) - rule_left}" height="{RULE}"'
        f' fill="{CARD_EDGE}"/>'
    )


def landscape_extras(layout):
    left, top, right, bottom = 322, 94 - CARD_ABOVE, 640, 94 + CARD_BELOW
    parts = [
        f'<rect x="0" y="0" width="{layout.width}" height="160" fill="url(#glow)"/>',
        waveform(20, 620, 30, 20, phase=0.37),
        outlined_box(left, top, right, bottom, 10, CARD, CARD_EDGE),
        highlight(left + 10, right - 10, top + RULE, CARD_HIGHLIGHT, 0.7),
        faders_mark(right - 48, top + 16),
        text(left + 18, top + 34, "Mirelo", 28, TEXT, weight="bold"),
        text(left + 20, top + 54, "SOUND SETTINGS", SMALL_TEXT, TEXT_DIM, weight="bold", spacing=2),
        section(12, 628, 180, "OUTPUT"),
        section(12, 628, 318, "TONE"),
    ]
    return "".join(parts)


def panel_svg(layout, skin_top_fill=BACKGROUND_TOP):
    """The whole skin as SVG: the free top rows, then the panel from row 20."""
    body = [f'<rect x="0" y="0" width="{layout.width}" height="{layout.height}" fill="url(#background)"/>']
    body.append(portrait_extras(layout) if layout.name == "portrait" else landscape_extras(layout))
    body.extend(slider_card(layout, s) for s in layout.sliders)
    body.append(strip(layout))
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{layout.width}" height="{layout.skin_height}"'
        f' viewBox="0 0 {layout.width} {layout.skin_height}">'
        + defs()
        + f'<rect x="0" y="0" width="{layout.width}" height="{PANEL_ROW}" fill="{skin_top_fill}"/>'
        + f'<g transform="translate(0,{PANEL_ROW})">'
        + "".join(body)
        + "</g></svg>\n"
    )
