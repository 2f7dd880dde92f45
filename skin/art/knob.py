"""Draws the knob picture: a 48 x 20 fader cap, a light pill with a teal
index line, over the track it slides on.

The program shows the knob through a 1-bit mask (magenta = transparent), so
the cap cannot be blended with the panel when it is drawn. Instead it is
blended here, against the rows of the track it always covers: every slider's
track looks the same under the knob, so the soft edges fit wherever the knob
stands. Pixels the cap does not reach at all become transparent.
"""

from layout import KNOB_HEIGHT, KNOB_WIDTH

SUPERSAMPLE = 4
# Below this coverage a pixel is left to the panel (it would not differ from
# the track by a visible amount).
OPAQUE_COVERAGE = 0.04

OUTLINE = (10, 14, 21)
BODY_TOP = (246, 248, 252)
BODY_BOTTOM = (178, 189, 205)
GRIP = (128, 140, 160)
INDEX = (46, 196, 182)
INDEX_GLOW = (142, 240, 229)

# The grip lines' first columns: two pixels wide from an even column, so that
# a QVGA screen, which keeps the even columns, shows all four; placed alike on
# either side of the index line, whose two columns meet at x = 24.
GRIP_COLUMNS = (14, 18, 28, 32)

# The pill: its straight part's ends and its half height.
LEFT, RIGHT = 9.5, 38.5
CENTRE_Y = 9.25
RADIUS = 8.75
SHADOW_DROP = 1.4
SHADOW_SOFTNESS = 1.6
SHADOW_ALPHA = 0.55


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def pill_distance(x, y, drop=0.0):
    """Signed distance to the pill's outline, negative inside."""
    cx = min(max(x, LEFT), RIGHT)
    dx, dy = x - cx, y - (CENTRE_Y + drop)
    return (dx * dx + dy * dy) ** 0.5 - RADIUS


def sample(x, y):
    """Colour and coverage of the cap at one sub-pixel position."""
    d = pill_distance(x, y)
    if d > 0:
        # Outside the cap: only its soft shadow, fading over SHADOW_SOFTNESS.
        shadow = pill_distance(x, y, SHADOW_DROP)
        return (0.0, 0.0, 0.0), SHADOW_ALPHA * max(0.0, 1.0 - max(shadow, 0.0) / SHADOW_SOFTNESS)
    t = (y - (CENTRE_Y - RADIUS)) / (2 * RADIUS)
    colour = mix(BODY_TOP, BODY_BOTTOM, max(0.0, min(1.0, t)) ** 0.8)
    if abs(x - 24.0) <= 1.0 and 3.5 <= y <= 15.5:
        colour = INDEX
    elif abs(x - 24.0) <= 2.2 and 3.0 <= y <= 16.0:
        colour = mix(colour, INDEX_GLOW, 0.45)
    elif any(g <= x < g + 2 for g in GRIP_COLUMNS) and 6.0 <= y <= 13.0:
        colour = GRIP
    if y < CENTRE_Y - RADIUS + 1.6 and d < -0.9:
        colour = mix(colour, (255, 255, 255), 0.6)  # the top edge catches the light
    if d > -0.9:
        colour = mix(colour, OUTLINE, 0.85)  # a fine dark rim
    return colour, 1.0


def draw_knob(background):
    """The knob over `background` (20 rows of 48 RGB tuples).

    Returns the pixels (rows of RGB tuples) and the mask (rows of booleans,
    True where the knob is transparent)."""
    pixels = []
    mask = []
    n = SUPERSAMPLE
    for py in range(KNOB_HEIGHT):
        row, mask_row = [], []
        for px in range(KNOB_WIDTH):
            under = background[py][px]
            total = [0.0, 0.0, 0.0]
            coverage = 0.0
            for sy in range(n):
                for sx in range(n):
                    colour, alpha = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    coverage += alpha
                    for c in range(3):
                        total[c] += colour[c] * alpha + under[c] * (1 - alpha)
            coverage /= n * n
            if coverage < OPAQUE_COVERAGE:
                row.append(None)
                mask_row.append(True)
            else:
                row.append(tuple(int(round(v / (n * n))) for v in total))
                mask_row.append(False)
        pixels.append(row)
        mask.append(mask_row)
    return pixels, mask


def mask_text(mask):
    """The mask as the text picture kept beside the skins: '.' transparent, 'X' opaque."""
    return "".join("".join("." if t else "X" for t in row) + "\n" for row in mask)
