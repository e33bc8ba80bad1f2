// The toolkit's font for captions and labels: 12 pixels high, 6 pixels wide
// for half-width and 12 for full-width characters. The glyphs are a
// committed table (toolkit_font_table.cpp, made by tools/make_toolkit_font.py).
#pragma once

#include <stdint.h>

namespace tarn {
namespace forms {

struct ToolkitGlyph {
    uint32_t codePoint;
    uint8_t width;      // 6 or 12 pixels
    uint16_t rows[12];  // bit (width - 1 - col) of a row is pixel col
};

extern const ToolkitGlyph kToolkitGlyphs[];
extern const int kToolkitGlyphCount;

class ToolkitFont {
public:
    static constexpr int kHeight = 12;
    static constexpr int kHalfWidth = 6;
    static constexpr int kFullWidth = 12;

    // The glyph of a code point; a hollow box of the width the character
    // would take when the table has none.
    static const ToolkitGlyph& glyph(uint32_t codePoint);

    // Whether the table holds a glyph of its own for the code point.
    static bool covers(uint32_t codePoint);
};

}  // namespace forms
}  // namespace tarn
