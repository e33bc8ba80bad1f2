// The toolkit's font: GNU Unifont glyphs (8 x 16 half width, 16 x 16 full
// width), read once from the installed .hex file.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>

namespace tarn {
namespace forms {

struct Glyph {
    uint8_t width = 8;     // 8 or 16 pixels
    uint16_t rows[16] = {};  // bit (width - 1 - col) of row is pixel col
};

class UnifontGlyphs {
public:
    static constexpr int kHeight = 16;
    static const char* const kPath;

    // The shared instance, loaded from kPath on first use.
    static const UnifontGlyphs& instance();

    // Parses text in the .hex format ("XXXX:hex digits" lines).
    void load(const std::string& hexText);

    // The glyph of a code point; a hollow box of the right width when the
    // font has none (or could not be read).
    const Glyph& glyph(uint32_t codePoint) const;
    bool empty() const { return glyphs_.empty(); }

private:
    std::unordered_map<uint32_t, Glyph> glyphs_;
    Glyph box_;
    Glyph wideBox_;
};

// Decodes one UTF-8 sequence at text[*pos] and moves *pos past it. A
// malformed byte gives U+FFFD and moves one byte on.
uint32_t decodeUtf8(const char* text, int length, int* pos);

}  // namespace forms
}  // namespace tarn
