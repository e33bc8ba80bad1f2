// Row blending kernels. The SSE2 kernel widens four pixels to 16-bit lanes,
// where an unsigned high multiply gives (p * keep) >> 16 exactly for every
// keep below 65536; the sum with the colour term never exceeds 255, so a
// byte add cannot wrap.
#include "vantrel/engine/row_blend.h"

#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Vantrel {

namespace {

constexpr uint32_t kFullKeep = 65536;

uint8_t blendByte(uint32_t p, uint32_t keep, uint8_t term) {
    return static_cast<uint8_t>(((p * keep) >> 16) + term);
}

}  // namespace

BlendTerms makeBlendTerms(uint32_t color, uint32_t keep) {
    const uint32_t weight = kFullKeep - keep;
    BlendTerms t;
    t.keep = keep;
    t.blue = static_cast<uint8_t>(((color & 0xFF) * weight) >> 16);
    t.green = static_cast<uint8_t>((((color >> 8) & 0xFF) * weight) >> 16);
    t.red = static_cast<uint8_t>((((color >> 16) & 0xFF) * weight) >> 16);
    return t;
}

void blendBlockPortable(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    const uint32_t keep = terms.keep;
    for (int32_t r = 0; r < rows; ++r, first += stride)
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* p = first + 4 * i;
            p[0] = blendByte(p[0], keep, terms.blue);
            p[1] = blendByte(p[1], keep, terms.green);
            p[2] = blendByte(p[2], keep, terms.red);
        }
}

#ifdef __SSE2__

bool hasVectorBlend() { return true; }

namespace {

// The constants of one rectangle, widened for the 16-bit lanes.
struct VectorTerms {
    __m128i keep;    // keep in the three colour lanes, 0 in the fourth
    __m128i term;    // the colour terms as bytes, 0 in the fourth byte
    __m128i fourth;  // mask of the fourth byte
    __m128i zero;
};

VectorTerms widen(const BlendTerms& terms) {
    const short k = static_cast<short>(terms.keep);
    const uint32_t termWord = terms.blue | (terms.green << 8) | (static_cast<uint32_t>(terms.red) << 16);
    VectorTerms v;
    v.keep = _mm_set_epi16(0, k, k, k, 0, k, k, k);
    v.term = _mm_set1_epi32(static_cast<int>(termWord));
    v.fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    v.zero = _mm_setzero_si128();
    return v;
}

// Up to four pixels in one register: the colour lanes blended, the fourth
// byte put back from the input.
inline __m128i blend4(__m128i v, const VectorTerms& t) {
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, t.zero), t.keep);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, t.zero), t.keep);
    const __m128i sum = _mm_add_epi8(_mm_packus_epi16(lo, hi), t.term);
    return _mm_or_si128(sum, _mm_and_si128(v, t.fourth));
}

inline void blendRunVector(uint8_t* pixels, int32_t count, const VectorTerms& t) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + 4 * i);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, blend4(a, t));
        _mm_storeu_si128(p + 1, blend4(b, t));
    }
    if (i + 4 <= count) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + 4 * i);
        _mm_storeu_si128(p, blend4(_mm_loadu_si128(p), t));
        i += 4;
    }
    // The last one to three pixels with narrower loads and stores, so
    // nothing past the run is read or written.
    if (i + 2 <= count) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + 4 * i);
        _mm_storel_epi64(p, blend4(_mm_loadl_epi64(p), t));
        i += 2;
    }
    if (i < count) {
        uint32_t word;
        memcpy(&word, pixels + 4 * i, 4);
        word = static_cast<uint32_t>(_mm_cvtsi128_si32(blend4(_mm_cvtsi32_si128(static_cast<int>(word)), t)));
        memcpy(pixels + 4 * i, &word, 4);
    }
}

// Lane masks for the last group of eight pixels: entry n keeps the
// blended value in the first n pixels and the loaded one in the others.
struct TailMasks {
    alignas(16) uint32_t lanes[9][8];
    constexpr TailMasks() : lanes() {
        for (int n = 0; n <= 8; ++n)
            for (int i = 0; i < 8; ++i) lanes[n][i] = i < n ? 0xFFFFFFFFu : 0u;
    }
};
constexpr TailMasks kTailMasks;

inline __m128i select(__m128i mask, __m128i blended, __m128i old) {
    return _mm_or_si128(_mm_and_si128(mask, blended), _mm_andnot_si128(mask, old));
}

}  // namespace

void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, 1, 0, terms);
        return;
    }
    const VectorTerms t = widen(terms);
    __m128i* p = reinterpret_cast<__m128i*>(first);
    int32_t left = count;
    for (; left > 8; left -= 8, p += 2) {
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, blend4(a, t));
        _mm_storeu_si128(p + 1, blend4(b, t));
    }
    if (left <= 0) return;
    const __m128i* mask = reinterpret_cast<const __m128i*>(kTailMasks.lanes[left]);
    const __m128i a = _mm_loadu_si128(p);
    const __m128i b = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, select(_mm_load_si128(mask), blend4(a, t), a));
    _mm_storeu_si128(p + 1, select(_mm_load_si128(mask + 1), blend4(b, t), b));
}

void blendBlockVector(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, rows, stride, terms);
        return;
    }
    const VectorTerms t = widen(terms);
    for (int32_t r = 0; r < rows; ++r, first += stride) blendRunVector(first, count, t);
}

void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockVector(first, count, rows, stride, terms);
}

#else

bool hasVectorBlend() { return false; }

void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendBlockPortable(first, count, 1, 0, terms);
}

void blendBlockVector(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockPortable(first, count, rows, stride, terms);
}

void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockPortable(first, count, rows, stride, terms);
}

#endif

}  // namespace Vantrel
