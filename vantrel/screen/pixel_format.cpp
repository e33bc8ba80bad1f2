// Row converters from view pixels to the screen's format: plain loops
// (what the PC runs), SSE2 for 16 and 32 bits, and AVX-512 for every depth, chosen at run time
// where the processor and the system run it (as the engine's widest
// blending kernels are).
#include "vantrel/screen/pixel_format.h"

#include <string.h>

#include "vantrel/engine/row_blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTREL_SCREEN_WIDEST 1
#define VANTREL_WIDEST __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#endif

namespace Vantrel {

namespace {

// The plain kernels: whole rows in plain loops, one pixel's bytes at a
// time, with no call per pixel (the PC's freestanding build calls memcpy
// rather than inlining it), in a form the compiler vectorizes where it can.
// They are what the PC runs, and the vector kernels' tails.

// 5-6-5 words, red in the top bits.
void convertRow16Plain(const uint8_t* src, uint8_t* dst, int32_t from, int32_t count) {
    for (int32_t c = from; c < count; ++c) {
        const uint8_t* p = src + 4 * c;
        const uint32_t word = ((p[2] & 0xF8u) << 8) | ((p[1] & 0xFCu) << 3) | (p[0] >> 3);
        dst[2 * c] = static_cast<uint8_t>(word);
        dst[2 * c + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// Blue, green and red to the first three bytes of each screen pixel of
// bytesPerPixel bytes; the rest of the pixel is neither read nor written.
template <int BytesPerPixel>
void copyColourBytes(const uint8_t* src, uint8_t* dst, int32_t from, int32_t count) {
    for (int32_t c = from; c < count; ++c) {
        const uint8_t* p = src + 4 * c;
        uint8_t* q = dst + BytesPerPixel * c;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
    }
}

void copyColourBytes(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    for (int32_t c = 0; c < count; ++c, src += 4, dst += bytesPerPixel) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void convertRowPlain(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2: convertRow16Plain(src, dst, 0, count); break;
    case 3: copyColourBytes<3>(src, dst, 0, count); break;
    case 4: copyColourBytes<4>(src, dst, 0, count); break;
    default: copyColourBytes(src, dst, count, bytesPerPixel); break;
    }
}

void convertRow16(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
    // Eight pixels a step: the 5-6-5 words are formed in 32-bit lanes and
    // packed to 16 bits (sign-extended first, so the signed pack is exact).
    const __m128i redMask = _mm_set1_epi32(0xF800), greenMask = _mm_set1_epi32(0x07E0),
                  blueMask = _mm_set1_epi32(0x001F);
    for (; c + 8 <= count; c += 8) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c + 16 * h));
            __m128i w = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), redMask),
                                     _mm_and_si128(_mm_srli_epi32(p, 5), greenMask));
            w = _mm_or_si128(w, _mm_and_si128(_mm_srli_epi32(p, 3), blueMask));
            halves[h] = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * c), _mm_packs_epi32(halves[0], halves[1]));
    }
#endif
    convertRow16Plain(src, dst, c, count);
}

// 32 bits: blue, green and red replace the low three bytes; the screen
// pixel's fourth byte stays.
void convertRow32(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t c = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0x00FFFFFF), high = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; c + 4 <= count; c += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * c));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * c),
                         _mm_or_si128(_mm_and_si128(s, low), _mm_and_si128(d, high)));
    }
#endif
    copyColourBytes<4>(src, dst, c, count);
}

#ifdef VANTREL_SCREEN_WIDEST

// The unmasked forms of some AVX-512 intrinsics start from an undefined
// register, which the compiler then reports as uninitialised: the
// zero-masking forms with every lane set give the same results.
constexpr __mmask16 kAllLanes = 0xFFFF;

// Sixteen pixels a step; the last step is masked to the pixels left, so
// nothing past the row is read or written.
inline uint32_t pixelsLeft(int32_t left) { return left >= 16 ? 0xFFFFu : left <= 0 ? 0u : (1u << left) - 1; }

// Sixteen 5-6-5 words in 32-bit lanes. The fields are cut out in place
// (blue 0xF8, green 0xFC, red 0xF8), then two multiply-adds put them
// side by side eight times too high: blue + green * 64 in the low word,
// red in the high one, and low + high * 2048 in the lane. The sums stay
// far from the signed limits.
VANTREL_WIDEST inline __m512i rgb565Avx512(__m512i p) {
    const __m512i fields = _mm512_set1_epi32(0x00F8FCF8);
    const __m512i byteWeights = _mm512_set1_epi32(0x00014001);  // bytes 1, 64, 1, 0
    const __m512i wordWeights = _mm512_set1_epi32(0x08000001);  // words 1, 2048
    const __m512i words = _mm512_maddubs_epi16(_mm512_and_si512(p, fields), byteWeights);
    return _mm512_maskz_srli_epi32(kAllLanes, _mm512_madd_epi16(words, wordWeights), 3);
}

// Thirty-two pixels a step, their words picked from two registers in
// order; the last step is masked to the pixels left.
VANTREL_WIDEST void convertRow16Avx512(const uint8_t* src, uint8_t* dst, int32_t count) {
    alignas(64) static constexpr uint16_t kLowWords[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                                           22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42,
                                                           44, 46, 48, 50, 52, 54, 56, 58, 60, 62};
    const __m512i lowWords = _mm512_load_si512(kLowWords);
    for (int32_t c = 0; c < count; c += 32, src += 128, dst += 64) {
        const int32_t left = count - c;
        const __m512i a = rgb565Avx512(_mm512_maskz_loadu_epi32(static_cast<__mmask16>(pixelsLeft(left)), src));
        const __m512i b = rgb565Avx512(
            _mm512_maskz_loadu_epi32(static_cast<__mmask16>(pixelsLeft(left - 16)), src + 64));
        const __m512i words = _mm512_permutex2var_epi16(a, lowWords, b);
        if (left >= 32)
            _mm512_storeu_si512(dst, words);
        else
            _mm512_mask_storeu_epi16(dst, static_cast<__mmask32>((uint64_t{1} << left) - 1), words);
    }
}

// Within each 128-bit quarter the four pixels' colour bytes are packed to
// its first three dwords. Sixty-four pixels then make three whole output
// registers, each gathered from two packed ones; the pixels left over go
// sixteen at a time, their quarters' runs joined in one register and
// stored under a byte mask.
VANTREL_WIDEST void convertRow24Avx512(const uint8_t* src, uint8_t* dst, int32_t count) {
    const __m512i pack = _mm512_maskz_broadcast_i32x4(
        kAllLanes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    // Dwords of the packed registers a (0-15) and b (16-31) for each output.
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
    const __m512i second = _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
    const __m512i third = _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
    int32_t c = 0;
    for (; c + 64 <= count; c += 64, src += 256, dst += 192) {
        const __m512i p0 = _mm512_shuffle_epi8(_mm512_loadu_si512(src), pack);
        const __m512i p1 = _mm512_shuffle_epi8(_mm512_loadu_si512(src + 64), pack);
        const __m512i p2 = _mm512_shuffle_epi8(_mm512_loadu_si512(src + 128), pack);
        const __m512i p3 = _mm512_shuffle_epi8(_mm512_loadu_si512(src + 192), pack);
        _mm512_storeu_si512(dst, _mm512_permutex2var_epi32(p0, first, p1));
        _mm512_storeu_si512(dst + 64, _mm512_permutex2var_epi32(p1, second, p2));
        _mm512_storeu_si512(dst + 128, _mm512_permutex2var_epi32(p2, third, p3));
    }
    const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
    for (; c < count; c += 16, src += 64, dst += 48) {
        const int32_t left = count - c < 16 ? count - c : 16;
        const __m512i p = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(pixelsLeft(left)), src);
        const __m512i packed = _mm512_maskz_permutexvar_epi32(kAllLanes, join, _mm512_shuffle_epi8(p, pack));
        _mm512_mask_storeu_epi8(dst, (uint64_t{1} << (3 * left)) - 1, packed);
    }
}

// The three colour bytes of each pixel stored under a byte mask: the
// screen's fourth bytes are neither read nor written.
VANTREL_WIDEST void convertRow32Avx512(const uint8_t* src, uint8_t* dst, int32_t count) {
    constexpr uint64_t kColourBytes = 0x7777777777777777ull;
    int32_t c = 0;
    for (; c + 16 <= count; c += 16, src += 64, dst += 64)
        _mm512_mask_storeu_epi8(dst, kColourBytes, _mm512_loadu_si512(src));
    const int32_t left = count - c;
    if (left > 0)
        _mm512_mask_storeu_epi8(dst, kColourBytes & ((uint64_t{1} << (4 * left)) - 1),
                                _mm512_maskz_loadu_epi32(static_cast<__mmask16>(pixelsLeft(left)), src));
}

// A whole row of N 64-byte groups held in registers and stored to each
// screen row; Masked stores only the three colour bytes of each 32-bit
// pixel, so the screen keeps its fourth bytes.
template <int N, bool Masked>
VANTREL_WIDEST inline void storeRowRepeated(const uint8_t* row, uint8_t* dst, int64_t pitch, int32_t rows) {
    constexpr uint64_t kColourBytes = 0x7777777777777777ull;
    __m512i v[N];
    for (int i = 0; i < N; ++i) v[i] = _mm512_loadu_si512(row + 64 * i);
    for (int32_t r = 0; r < rows; ++r, dst += pitch)
        for (int i = 0; i < N; ++i) {
            if (Masked)
                _mm512_mask_storeu_epi8(dst + 64 * i, kColourBytes, v[i]);
            else
                _mm512_storeu_si512(dst + 64 * i, v[i]);
        }
}

// Whole view rows only (256 pixels); false for anything else.
VANTREL_WIDEST bool convertRowRepeatedAvx512(const uint8_t* src, uint8_t* dst, int64_t pitch, int32_t rows,
                                             int32_t count, int32_t bytesPerPixel) {
    if (count != 256) return false;
    alignas(64) uint8_t converted[256 * 3];
    switch (bytesPerPixel) {
    case 2:
        convertRow16Avx512(src, converted, count);
        storeRowRepeated<8, false>(converted, dst, pitch, rows);
        return true;
    case 3:
        convertRow24Avx512(src, converted, count);
        storeRowRepeated<12, false>(converted, dst, pitch, rows);
        return true;
    case 4: storeRowRepeated<16, true>(src, dst, pitch, rows); return true;
    default: return false;
    }
}

#endif

void convertRowVector(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2: convertRow16(src, dst, count); break;
    case 4: convertRow32(src, dst, count); break;
    default: convertRowPlain(src, dst, count, bytesPerPixel); break;
    }
}

}  // namespace

void convertViewRowPlain(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    convertRowPlain(src, dst, count, bytesPerPixel);
}

void convertViewRowVector(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    convertRowVector(src, dst, count, bytesPerPixel);
}

void convertViewRowRepeatedVector(const uint8_t* src, uint8_t* dst, int64_t pitch, int32_t rows, int32_t count,
                                  int32_t bytesPerPixel) {
    if (rows <= 0) return;
    if (bytesPerPixel != 2 && bytesPerPixel != 3) {
        // Pixels that keep some of the screen's bytes are converted row by row.
        for (int32_t r = 0; r < rows; ++r, dst += pitch) convertRowVector(src, dst, count, bytesPerPixel);
        return;
    }
    // Converted once, then copied: every byte of such a row is written.
    // The copies come from a row of our own, as screen memory may be slow
    // to read.
    uint8_t converted[256 * 3];
    const int32_t pixels = count < 256 ? count : 256;
    convertRowVector(src, converted, pixels, bytesPerPixel);
    const size_t bytes = static_cast<size_t>(pixels) * static_cast<size_t>(bytesPerPixel);
    for (int32_t r = 0; r < rows; ++r) memcpy(dst + r * pitch, converted, bytes);
}

void convertViewRowRepeated(const uint8_t* src, uint8_t* dst, int64_t pitch, int32_t rows, int32_t count,
                            int32_t bytesPerPixel) {
#ifdef VANTREL_SCREEN_WIDEST
    if (hasWidestBlend() && convertRowRepeatedAvx512(src, dst, pitch, rows, count, bytesPerPixel)) return;
#endif
    convertViewRowRepeatedVector(src, dst, pitch, rows, count, bytesPerPixel);
}

void convertViewRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
#ifdef VANTREL_SCREEN_WIDEST
    if (hasWidestBlend()) {
        switch (bytesPerPixel) {
        case 2: convertRow16Avx512(src, dst, count); return;
        case 3: convertRow24Avx512(src, dst, count); return;
        case 4: convertRow32Avx512(src, dst, count); return;
        default: break;
        }
    }
#endif
    convertRowVector(src, dst, count, bytesPerPixel);
}

}  // namespace Vantrel
