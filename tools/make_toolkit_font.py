#!/usr/bin/env python3
"""Generates machine/forms/toolkit_font_table.cpp, the GUI toolkit's 12-pixel font.

The glyphs come from the /efont/ Unicode bitmap fonts (Debian package
`xfonts-efont-unicode`): the 6 x 12 half-width face h12 and the 12 x 12
full-width face f12, read from their PCF files:

    python3 tools/make_toolkit_font.py > machine/forms/toolkit_font_table.cpp

Covered (what the toolkit's captions and labels draw, kept small):
  - ASCII U+0020-007E and Latin-1 U+00A0-00FF, half width;
  - a few general punctuation marks, arrows and the replacement character;
  - CJK symbols and punctuation U+3000-303F (U+3000, the ideographic space,
    included), hiragana U+3041-309F and katakana U+30A0-30FF, full width;
  - full-width ASCII forms U+FF01-FF5E and half-width katakana U+FF61-FF9F;
  - the kanji of KANJI below. The system's own texts hold no kanji; these are
    the ones the toolkit's tests draw.
A code point the font does not cover is drawn by the toolkit as a box.

Each glyph is taken from the half-width face when that face has it, else from
the full-width face; it is placed in a 12-pixel cell by the face's ascent
(the baseline is the same in both faces).
"""
import gzip
import struct
import subprocess
import sys

FONT_DIR = "/usr/share/fonts/X11/misc"
HALF_FACE = FONT_DIR + "/h12.pcf.gz"
FULL_FACE = FONT_DIR + "/f12.pcf.gz"
CELL_HEIGHT = 12

KANJI = "日本語"

RANGES = [
    (0x0020, 0x007E), (0x00A0, 0x00FF),
    (0x2010, 0x2027), (0x2030, 0x203E), (0x2190, 0x2193), (0xFFFD, 0xFFFD),
    (0x3000, 0x303F), (0x3041, 0x309F), (0x30A0, 0x30FF),
    (0xFF01, 0xFF5E), (0xFF61, 0xFF9F),
]

# PCF table types and format bits.
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MASK = 1 << 2
PCF_BIT_MASK = 1 << 3


class PcfFace:
    """The glyphs of one PCF font: metrics, bitmaps and the encoding map."""

    def __init__(self, path):
        self.data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError("%s: not a PCF font" % path)
        count = struct.unpack_from("<I", self.data, 4)[0]
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self._read_accelerators()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        stored = struct.unpack_from("<I", self.data, offset)[0]
        order = ">" if stored & PCF_BYTE_MASK else "<"
        return stored, order, offset + 4

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, order, pos = self._table(kind)
        # eight flag bytes, then font ascent and descent
        self.ascent, self.descent = struct.unpack_from(order + "ii", self.data, pos + 8)

    def _read_metrics(self):
        fmt, order, pos = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            count = struct.unpack_from(order + "h", self.data, pos)[0]
            pos += 2
            for i in range(count):
                lsb, rsb, width, ascent, descent = (b - 0x80 for b in self.data[pos + 5 * i:pos + 5 * i + 5])
                self.metrics.append((lsb, rsb, width, ascent, descent))
        else:
            count = struct.unpack_from(order + "i", self.data, pos)[0]
            pos += 4
            for i in range(count):
                self.metrics.append(struct.unpack_from(order + "hhhhh", self.data, pos + 12 * i))

    def _read_bitmaps(self):
        fmt, order, pos = self._table(PCF_BITMAPS)
        if not fmt & PCF_BIT_MASK:
            raise ValueError("PCF bitmaps with the least significant bit first are not handled")
        count = struct.unpack_from(order + "i", self.data, pos)[0]
        pos += 4
        self.offsets = struct.unpack_from(order + "%di" % count, self.data, pos)
        pos += 4 * count + 16  # the four bitmap sizes
        self.bitmap_base = pos
        self.row_pad = 1 << (fmt & 3)

    def _read_encodings(self):
        _, order, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(order + "hhhhh", self.data, pos)
        pos += 10
        per_row = max2 - min2 + 1
        indices = struct.unpack_from(order + "%dH" % (per_row * (max1 - min1 + 1)), self.data, pos)
        self.index = {}
        for i, glyph in enumerate(indices):
            if glyph != 0xFFFF:
                self.index[(min1 + i // per_row) * 256 + min2 + i % per_row] = glyph

    def glyph(self, code_point, cell_height):
        """(advance, rows) in a cell of cell_height rows, bit (advance-1-col) = col."""
        if code_point not in self.index:
            return None
        g = self.index[code_point]
        lsb, rsb, advance, ascent, descent = self.metrics[g]
        ink_width = rsb - lsb
        stride = ((ink_width + 7) // 8 + self.row_pad - 1) // self.row_pad * self.row_pad
        base = self.bitmap_base + self.offsets[g]
        rows = [0] * cell_height
        for r in range(ascent + descent):
            y = self.ascent - ascent + r
            line = int.from_bytes(self.data[base + r * stride:base + (r + 1) * stride], "big")
            for c in range(ink_width):
                x = lsb + c
                if line >> (stride * 8 - 1 - c) & 1 and 0 <= y < cell_height and 0 <= x < advance:
                    rows[y] |= 1 << (advance - 1 - x)
        return advance, rows


def covered_code_points():
    points = set()
    for first, last in RANGES:
        points.update(range(first, last + 1))
    points.update(ord(ch) for ch in KANJI)
    return sorted(points)


def package_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "xfonts-efont-unicode"],
                             capture_output=True, text=True, check=True)
        return out.stdout.strip() or "unknown"
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    half = PcfFace(HALF_FACE)
    full = PcfFace(FULL_FACE)
    for face in (half, full):
        if face.ascent + face.descent != CELL_HEIGHT or face.ascent != half.ascent:
            raise ValueError("the faces are not 12 pixels high on one baseline")
    out = sys.stdout
    out.write("// Generated by tools/make_toolkit_font.py from the /efont/ Unicode bitmap fonts\n")
    out.write("// h12 and f12 (Debian package xfonts-efont-unicode %s). Do not edit: run\n" % package_version())
    out.write("// the script again. Glyphs: the shinonome, K12 and 6x12 fonts (public domain)\n")
    out.write("// and /efont/'s own, BSD-3-Clause; see /usr/share/doc/xfonts-efont-unicode/.\n")
    out.write("#include \"machine/forms/toolkit_font.h\"\n\n")
    out.write("namespace tarn {\nnamespace forms {\n\n")
    out.write("// Sorted by code point; each row holds its pixels in its low `width` bits,\n")
    out.write("// the leftmost pixel highest.\n")
    out.write("const ToolkitGlyph kToolkitGlyphs[] = {\n")
    count = 0
    for cp in covered_code_points():
        found = half.glyph(cp, CELL_HEIGHT) or full.glyph(cp, CELL_HEIGHT)
        if found is None:
            continue
        advance, rows = found
        if advance not in (6, 12):
            raise ValueError("U+%04X: unexpected advance %d" % (cp, advance))
        words = ", ".join("0x%03X" % r for r in rows)
        out.write("    {0x%04X, %d, {%s}},\n" % (cp, advance, words))
        count += 1
    out.write("};\n\n")
    out.write("const int kToolkitGlyphCount = %d;\n\n" % count)
    out.write("}  // namespace forms\n}  // namespace tarn\n")


if __name__ == "__main__":
    main()
