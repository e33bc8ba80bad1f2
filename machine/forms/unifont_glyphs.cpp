/*
 * Parses Unifont .hex text into a map from code point to 16-row bitmap, and decodes the UTF-8 that
 * such glyphs are looked up for. load builds the two hollow boxes first and then reads line by
 * line, skipping a malformed line without giving up the rest. glyph answers from the map, or with
 * the box whose width suits the character's range.
 */
#include "machine/forms/unifont_glyphs.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

namespace tarn {
namespace forms {

const char* const UnifontGlyphs::kPath = "/usr/share/unifont/unifont.hex";

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// For width 8 the edge is 0x7E (columns 1 to 6) and the sides are 0x42 (columns 1 and 6), so a
// blank column stays on either side.
Glyph makeBox(int width) {
    Glyph g;
    g.width = static_cast<uint8_t>(width);
    const uint16_t edge = static_cast<uint16_t>(((1u << (width - 2)) - 1) << 1);  // columns 1..w-2
    const uint16_t sides = static_cast<uint16_t>((1u << (width - 2)) | 2u);
    g.rows[2] = edge;
    g.rows[13] = edge;
    for (int r = 3; r < 13; ++r) g.rows[r] = sides;
    return g;
}

}  // namespace

const UnifontGlyphs& UnifontGlyphs::instance() {
    // The initializer of a function-local static runs once, even with several threads calling. The
    // object is not deleted, so references to its glyphs hold until the process ends.
    static UnifontGlyphs* font = [] {
        UnifontGlyphs* f = new UnifontGlyphs();
        std::ifstream in(kPath, std::ios::binary);
        if (!in) {
            printf("forms: cannot read the font %s; text is drawn as boxes\n", kPath);
            return f;
        }
        std::stringstream text;
        text << in.rdbuf();
        f->load(text.str());
        return f;
    }();
    return *font;
}

void UnifontGlyphs::load(const std::string& hexText) {
    box_ = makeBox(8);
    wideBox_ = makeBox(16);
    size_t pos = 0;
    while (pos < hexText.size()) {
        size_t end = hexText.find('\n', pos);
        if (end == std::string::npos) end = hexText.size();
        const size_t colon = hexText.find(':', pos);
        // find may return a colon from a later line; the test against end keeps a line without one
        // from borrowing it.
        if (colon != std::string::npos && colon < end) {
            uint32_t code = 0;
            bool good = colon > pos;
            for (size_t i = pos; i < colon && good; ++i) {
                const int v = hexValue(hexText[i]);
                good = v >= 0;
                code = code * 16 + static_cast<uint32_t>(v);
            }
            // Trailing carriage returns and spaces are cut off because the digit count below must
            // match exactly.
            size_t digitsEnd = end;
            while (digitsEnd > colon + 1 && (hexText[digitsEnd - 1] == '\r' || hexText[digitsEnd - 1] == ' '))
                --digitsEnd;
            const size_t digits = digitsEnd - colon - 1;
            // Sixteen rows of 2 digits make 32 for an 8-pixel glyph, and sixteen of 4 make 64 for
            // a 16-pixel one.
            if (good && (digits == 32 || digits == 64)) {
                Glyph g;
                g.width = digits == 32 ? 8 : 16;
                const int perRow = g.width / 4;
                for (int r = 0; r < 16 && good; ++r) {
                    uint16_t row = 0;
                    for (int k = 0; k < perRow; ++k) {
                        const int v = hexValue(hexText[colon + 1 + static_cast<size_t>(r * perRow + k)]);
                        if (v < 0) good = false;
                        row = static_cast<uint16_t>((row << 4) | (v < 0 ? 0 : v));
                    }
                    g.rows[r] = row;
                }
                // One bad digit discards the whole glyph. A code point that comes twice keeps its
                // last glyph.
                if (good) glyphs_[code] = g;
            }
        }
        pos = end + 1;
    }
}

const Glyph& UnifontGlyphs::glyph(uint32_t codePoint) const {
    auto it = glyphs_.find(codePoint);
    if (it != glyphs_.end()) return it->second;
    // Without the font: the CJK and full-width ranges take two cells.
    const bool wide = (codePoint >= 0x1100 && codePoint <= 0x115F) || (codePoint >= 0x2E80 && codePoint <= 0xA4CF) ||
                      (codePoint >= 0xAC00 && codePoint <= 0xD7A3) || (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
                      (codePoint >= 0xFF00 && codePoint <= 0xFF60) || (codePoint >= 0xFFE0 && codePoint <= 0xFFE6);
    return wide ? wideBox_ : box_;
}

// *pos must be below length on entry, as the first byte is read before any check. E2 82 AC gives
// 2, then 0x82, then 0x20AC, and moves *pos by 3.
uint32_t decodeUtf8(const char* text, int length, int* pos) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    const int i = *pos;
    const uint8_t b0 = s[i];
    if (b0 < 0x80) {
        *pos = i + 1;
        return b0;
    }
    int extra = 0;
    uint32_t cp = 0;
    // The smallest value that needs this sequence length; C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        *pos = i + 1;
        return 0xFFFD;
    }
    if (i + extra > length - 1) {  // cut off by the end of the text
        *pos = i + 1;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            *pos = i + 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *pos = i + 1;
        return 0xFFFD;
    }
    *pos = i + extra + 1;
    return cp;
}

}  // namespace forms
}  // namespace tarn
