"""Advance widths of a TrueType font, read from its own tables, so that the
panel drawing can centre a label beside an icon (SVG text alone cannot)."""

import struct
import subprocess


class FontMetrics:
    def __init__(self, path):
        with open(path, "rb") as font:
            self.data = font.read()
        self.tables = self._tables()
        self.units_per_em = struct.unpack_from(">H", self.data, self.tables[b"head"] + 18)[0]
        self.long_metrics = struct.unpack_from(">H", self.data, self.tables[b"hhea"] + 34)[0]
        self.glyphs = self._character_map()

    def _tables(self):
        count = struct.unpack_from(">H", self.data, 4)[0]
        tables = {}
        for i in range(count):
            tag, _, offset, _ = struct.unpack_from(">4sIII", self.data, 12 + 16 * i)
            tables[tag] = offset
        return tables

    def _character_map(self):
        """The format 4 (Unicode BMP) subtable of 'cmap', as a dict."""
        base = self.tables[b"cmap"]
        count = struct.unpack_from(">H", self.data, base + 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", self.data, base + 4 + 8 * i)
            sub = base + offset
            if platform == 3 and encoding == 1 and struct.unpack_from(">H", self.data, sub)[0] == 4:
                return self._format4(sub)
        raise ValueError("no Unicode character map")

    def _format4(self, sub):
        segments = struct.unpack_from(">H", self.data, sub + 6)[0] // 2
        ends = struct.unpack_from(f">{segments}H", self.data, sub + 14)
        starts_at = sub + 16 + 2 * segments
        starts = struct.unpack_from(f">{segments}H", self.data, starts_at)
        deltas = struct.unpack_from(f">{segments}h", self.data, starts_at + 2 * segments)
        ranges_at = starts_at + 4 * segments
        ranges = struct.unpack_from(f">{segments}H", self.data, ranges_at)
        glyphs = {}
        for s in range(segments):
            for code in range(starts[s], min(ends[s], 0xFFFE) + 1):
                if ranges[s] == 0:
                    glyph = (code + deltas[s]) & 0xFFFF
                else:
                    at = ranges_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                    glyph = struct.unpack_from(">H", self.data, at)[0]
                    if glyph:
                        glyph = (glyph + deltas[s]) & 0xFFFF
                glyphs[code] = glyph
        return glyphs

    def advance(self, glyph):
        index = min(glyph, self.long_metrics - 1)
        return struct.unpack_from(">H", self.data, self.tables[b"hmtx"] + 4 * index)[0]

    def width(self, content, size, spacing=0.0):
        units = sum(self.advance(self.glyphs.get(ord(c), 0)) for c in content)
        return units * size / self.units_per_em + spacing * len(content)


def find_font(pattern):
    result = subprocess.run(
        ["fc-match", "--format=%{file}", pattern], capture_output=True, text=True, check=True
    )
    return result.stdout.strip()
