#include "vantrel/screen/view_blitter.h"

#include <string.h>

#include "vantrel/engine/frame_renderer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vantrel {

namespace {

// View pixels are read as little-endian words: blue in bits 0-7, green in
// 8-15, red in 16-23.
inline uint32_t loadPixel(const uint8_t* p) {
    uint32_t word;
    memcpy(&word, p, 4);
    return word;
}

inline uint32_t rgb565(uint32_t pixel) {
    return ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
}

void convertRow16(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
    // Eight pixels a step: the 5-6-5 words are formed in 32-bit lanes and
    // packed to 16 bits (sign-extended first, so the signed pack is exact).
    const __m128i redMask = _mm_set1_epi32(0xF800), greenMask = _mm_set1_epi32(0x07E0),
                  blueMask = _mm_set1_epi32(0x001F);
    for (; c + 8 <= count; c += 8, src += 32, dst += 16) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * h));
            __m128i w = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), redMask),
                                     _mm_and_si128(_mm_srli_epi32(p, 5), greenMask));
            w = _mm_or_si128(w, _mm_and_si128(_mm_srli_epi32(p, 3), blueMask));
            halves[h] = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(halves[0], halves[1]));
    }
#endif
    for (; c < count; ++c, src += 4, dst += 2) {
        const uint32_t word = rgb565(loadPixel(src));
        dst[0] = static_cast<uint8_t>(word);
        dst[1] = static_cast<uint8_t>(word >> 8);
    }
}

// 24 bits: each pixel is stored as a 4-byte word three bytes after the last,
// so its fourth byte is overwritten by the next pixel; the row's last pixel
// is stored as three bytes, so nothing past the row is touched.
void convertRow24(const uint8_t* src, uint8_t* dst, int32_t count) {
    if (count <= 0) return;
    for (int32_t c = 0; c + 1 < count; ++c, src += 4, dst += 3) memcpy(dst, src, 4);
    memcpy(dst, src, 3);
}

// 32 bits: blue, green and red replace the low three bytes; the screen
// pixel's fourth byte stays.
void convertRow32(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0x00FFFFFF), high = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; c + 4 <= count; c += 4, src += 16, dst += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(s, low), _mm_and_si128(d, high)));
    }
#endif
    for (; c < count; ++c, src += 4, dst += 4) {
        uint32_t d;
        memcpy(&d, dst, 4);
        d = (d & 0xFF000000u) | (loadPixel(src) & 0x00FFFFFFu);
        memcpy(dst, &d, 4);
    }
}

// Any other width: the three colour bytes at the start of each pixel.
void copyRow3(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    for (int32_t c = 0; c < count; ++c, src += 4, dst += bytesPerPixel) memcpy(dst, src, 3);
}

}  // namespace

void blitView(const uint8_t* view, uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight,
              int32_t bytesPerPixel) {
    if (view == nullptr || framebuffer == nullptr || bytesPerPixel < 2) return;
    const int32_t columns = screenWidth < VIEW_SIZE ? screenWidth : VIEW_SIZE;
    const int32_t rows = screenHeight < VIEW_SIZE ? screenHeight : VIEW_SIZE;
    const int64_t pitch = static_cast<int64_t>(screenWidth) * bytesPerPixel;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = view + r * VIEW_SIZE * 4;
        uint8_t* dst = framebuffer + r * pitch;
        // The format is chosen once per row; each row is converted whole.
        switch (bytesPerPixel) {
            case 2: convertRow16(src, dst, columns); break;
            case 3: convertRow24(src, dst, columns); break;
            case 4: convertRow32(src, dst, columns); break;
            default: copyRow3(src, dst, columns, bytesPerPixel); break;
        }
    }
}

}  // namespace Vantrel
