/*
 * Takes the sequence length from the lead byte, adds six bits per continuation byte and checks the
 * finished value last. The first byte is read before any length check, so *pos must be below
 * length.
 */
#include "forms/utf8.h"

namespace tarn {
namespace forms {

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
    // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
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
        // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: E2
        // 41 gives U+FFFD, then 'A'.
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
