"""Where the program looks in a skin, for each orientation.

All coordinates are panel pixels; panel pixel (x, y) is skin pixel (x, y + 20).
The program draws the knob with its left edge at `knob_left + k` and rows
top .. top + 19, and a live redraw repaints rows top .. top + 24 of the
slider's `redraw` columns straight from the skin, so each track lies within
those rows and its label above them.
"""

from dataclasses import dataclass

KNOB_WIDTH = 48
KNOB_HEIGHT = 20
PANEL_ROW = 20  # skin row of panel row 0
REDRAW_ROWS = 25

MAGENTA = (255, 0, 255)


@dataclass(frozen=True)
class Slider:
    label: str
    caption: str  # the smaller text beside the label
    icon: str
    left: int
    top: int
    length: int
    knob_left: int  # the knob's left edge at knob offset 0
    knob_travel: int  # the largest knob offset a drag gives
    redraw: tuple  # first and last column of a live redraw


@dataclass(frozen=True)
class Button:
    name: str
    first: int  # x range, both ends included
    last: int


@dataclass(frozen=True)
class Layout:
    name: str
    file: str
    width: int
    height: int  # the panel's height; the skin is 20 rows taller
    sliders: tuple
    strip_top: int
    buttons: tuple

    @property
    def skin_height(self):
        return self.height + PANEL_ROW


SLIDER_TEXT = (
    ("Volume", "master output", "speaker"),
    ("HpVol", "headphones", "headphones"),
    ("3D", "spatial width", "orbit"),
    ("Treble", "high frequencies", "treble"),
    ("Bass", "low frequencies", "bass"),
)


def _portrait_sliders():
    tops = (75, 162, 243, 329, 407)
    return tuple(
        Slider(label, caption, icon, 25, top, 432, 24, 432 - KNOB_WIDTH, (0, 479))
        for (label, caption, icon), top in zip(SLIDER_TEXT, tops)
    )


def _landscape_sliders():
    places = ((10, 94), (10, 228), (331, 228), (10, 365), (331, 365))
    return tuple(
        Slider(label, caption, icon, x, y, 300, x, 300 - KNOB_WIDTH, (x - 10, min(x + 310, 639)))
        for (label, caption, icon), (x, y) in zip(SLIDER_TEXT, places)
    )


BUTTON_NAMES = ("save", "profile1", "profile2", "profile3", "profile4", "tray", "about")


def _strip(right_edges):
    """The button strip from each button's last column, left to right."""
    lefts = (0,) + tuple(edge + 1 for edge in right_edges[:-1])
    return tuple(Button(name, left, right) for name, left, right in zip(BUTTON_NAMES, lefts, right_edges))


PORTRAIT = Layout(
    name="portrait",
    file="skin.jpg",
    width=480,
    height=590,
    sliders=_portrait_sliders(),
    strip_top=560,
    buttons=_strip((60, 133, 208, 279, 354, 418, 479)),
)

LANDSCAPE = Layout(
    name="landscape",
    file="skin_l.jpg",
    width=640,
    height=430,
    sliders=_landscape_sliders(),
    strip_top=400,
    buttons=_strip((97, 188, 278, 368, 458, 548, 639)),
)

LAYOUTS = (PORTRAIT, LANDSCAPE)
