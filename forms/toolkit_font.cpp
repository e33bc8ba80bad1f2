#include "forms/toolkit_font.h"

#include <stddef.h>

namespace tarn {
namespace forms {

namespace {

constexpr ToolkitGlyph makeBox(int width) {
    ToolkitGlyph g{0xFFFFFFFFu, static_cast<uint8_t>(width), {}};
    const uint16_t edge = static_cast<uint16_t>(((1u << (width - 2)) - 1) << 1);  // columns 1..w-2
    const uint16_t sides = static_cast<uint16_t>((1u << (width - 2)) | 2u);
    g.rows[1] = edge;
    g.rows[10] = edge;
    for (int r = 2; r < 10; ++r) g.rows[r] = sides;
    return g;
}

constexpr ToolkitGlyph kBox = makeBox(ToolkitFont::kHalfWidth);
constexpr ToolkitGlyph kWideBox = makeBox(ToolkitFont::kFullWidth);

// The East Asian wide ranges: characters the table lacks still take two cells.
bool isWide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
}

const ToolkitGlyph* find(uint32_t codePoint) {
    // The table is in code-point order.
    const size_t count = static_cast<size_t>(kToolkitGlyphCount);
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (kToolkitGlyphs[middle].codePoint < codePoint)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && kToolkitGlyphs[low].codePoint == codePoint ? &kToolkitGlyphs[low] : nullptr;
}

}  // namespace

const ToolkitGlyph& ToolkitFont::glyph(uint32_t codePoint) {
    const ToolkitGlyph* g = find(codePoint);
    if (g != nullptr) return *g;
    return isWide(codePoint) ? kWideBox : kBox;
}

bool ToolkitFont::covers(uint32_t codePoint) { return find(codePoint) != nullptr; }

}  // namespace forms
}  // namespace tarn
