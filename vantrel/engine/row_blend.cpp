// Row blending kernels. The vector kernels widen pixels to 16-bit lanes,
// where an unsigned high multiply gives (p * keep) >> 16 exactly for every
// keep below 65536; the sum with the colour term never exceeds 255, so a
// byte add cannot wrap. The SSE2 kernel takes four pixels a step; the AVX2
// kernels, chosen at run time where the processor has AVX2, take eight.
#include "vantrel/engine/row_blend.h"

#include <stddef.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTREL_WIDE_BLEND 1
#define VANTREL_WIDE __attribute__((target("avx2")))
#define VANTREL_WIDEST __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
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

namespace {

// The rows of a block between top and bottom - 1, as a first row counted
// from top and a count.
struct BlockRows {
    int32_t first, count;
    static BlockRows of(const ViewBlock& b, int32_t top, int32_t bottom) {
        const int32_t y0 = b.y0 > top ? b.y0 : top;
        const int32_t y1 = b.y1 < bottom ? b.y1 : bottom;
        return {y0 - top, y1 - y0};
    }
};

void blendViewBlockPortable(uint8_t* view, const ViewBlock& b, int32_t top, int32_t bottom) {
    const BlockRows rows = BlockRows::of(b, top, bottom);
    if (rows.count <= 0) return;
    blendBlockPortable(view + rows.first * kViewRowBytes + 4 * b.x0, b.x1 - b.x0, rows.count, kViewRowBytes,
                       b.terms);
}

}  // namespace

void blendViewBlocksPortable(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                             int32_t top, int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) blendViewBlockPortable(view, blocks[order[k]], top, bottom);
}

#ifdef __SSE2__

bool hasVectorBlend() { return true; }

namespace {

// The colour terms as the bytes of one pixel word, fourth byte 0: the
// three bytes lie in that order in the terms, so one load of four bytes
// (the fourth is the terms' padding) and a mask give it.
static_assert(offsetof(BlendTerms, green) == offsetof(BlendTerms, blue) + 1 &&
                  offsetof(BlendTerms, red) == offsetof(BlendTerms, blue) + 2 &&
                  offsetof(BlendTerms, blue) + 4 <= sizeof(BlendTerms),
              "the colour terms are three bytes in pixel order with room for a fourth");
uint32_t termWord(const BlendTerms& terms) {
    uint32_t word;
    memcpy(&word, reinterpret_cast<const uint8_t*>(&terms) + offsetof(BlendTerms, blue), sizeof word);
    return word & 0x00FFFFFFu;
}

// keep in the three colour lanes of a pixel, 0 in the fourth.
uint64_t keepLanes(const BlendTerms& terms) { return (terms.keep & 0xFFFFu) * 0x0000000100010001ull; }

// Lane masks for the last group of up to eight pixels: entry n keeps the
// blended value in the first n pixels and the loaded one in the others.
struct TailMasks {
    alignas(32) uint32_t lanes[9][8];
    constexpr TailMasks() : lanes() {
        for (int n = 0; n <= 8; ++n)
            for (int i = 0; i < 8; ++i) lanes[n][i] = i < n ? 0xFFFFFFFFu : 0u;
    }
};
constexpr TailMasks kTailMasks;

// The constants of one rectangle, widened for the 16-bit lanes.
struct VectorTerms {
    __m128i keep;    // keep in the three colour lanes, 0 in the fourth
    __m128i term;    // the colour terms as bytes, 0 in the fourth byte
    __m128i fourth;  // mask of the fourth byte
    __m128i zero;
};

VectorTerms widen(const BlendTerms& terms) {
    VectorTerms v;
    v.keep = _mm_set1_epi64x(static_cast<long long>(keepLanes(terms)));
    v.term = _mm_set1_epi32(static_cast<int>(termWord(terms)));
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

// The last one to three pixels of a run, with narrow loads and stores so
// that nothing past the run is read or written.
inline void blendTail(uint8_t* pixels, int32_t count, const VectorTerms& t) {
    int32_t i = 0;
    if (count >= 2) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels);
        _mm_storel_epi64(p, blend4(_mm_loadl_epi64(p), t));
        i = 2;
    }
    if (i < count) {
        uint32_t word;
        memcpy(&word, pixels + 4 * i, 4);
        word = static_cast<uint32_t>(_mm_cvtsi128_si32(blend4(_mm_cvtsi32_si128(static_cast<int>(word)), t)));
        memcpy(pixels + 4 * i, &word, 4);
    }
}

inline __m128i select(__m128i mask, __m128i blended, __m128i old) {
    return _mm_or_si128(_mm_and_si128(mask, blended), _mm_andnot_si128(mask, old));
}

// In runs whose fourth bytes are 0xFF the term can carry the 0xFF: the
// fourth lane's keep is 0, so the fourth byte comes out as 0 + 0xFF.
inline __m128i blend4Opaque(__m128i v, const VectorTerms& t) {
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, t.zero), t.keep);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, t.zero), t.keep);
    return _mm_add_epi8(_mm_packus_epi16(lo, hi), t.term);
}

// Runs of fewer than four pixels, row by row.
void blendNarrowBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const VectorTerms& t) {
    for (int32_t r = 0; r < rows; ++r, first += stride) blendTail(first, count, t);
}

}  // namespace

void blendRunPaddedVector(uint8_t* first, int32_t count, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, 1, 0, terms);
        return;
    }
    VectorTerms t = widen(terms);
    t.term = _mm_or_si128(t.term, t.fourth);
    __m128i* p = reinterpret_cast<__m128i*>(first);
    int32_t left = count;
    for (; left > 8; left -= 8, p += 2) {
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, blend4Opaque(a, t));
        _mm_storeu_si128(p + 1, blend4Opaque(b, t));
    }
    if (left <= 0) return;
    const __m128i* mask = reinterpret_cast<const __m128i*>(kTailMasks.lanes[left]);
    const __m128i a = _mm_loadu_si128(p);
    const __m128i b = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, select(_mm_load_si128(mask), blend4Opaque(a, t), a));
    _mm_storeu_si128(p + 1, select(_mm_load_si128(mask + 1), blend4Opaque(b, t), b));
}


void blendBlockVector(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, rows, stride, terms);
        return;
    }
    const VectorTerms t = widen(terms);
    if (count < 4) {
        blendNarrowBlock(first, count, rows, stride, t);
        return;
    }
    // Groups of four, the last group ending at the run's end. It may
    // overlap the one before; it is loaded before anything is stored, so
    // the overlap gets the same bytes twice.
    const int32_t lastOffset = 4 * (count - 4);
    for (int32_t r = 0; r < rows; ++r, first += stride) {
        __m128i* last = reinterpret_cast<__m128i*>(first + lastOffset);
        const __m128i tail = _mm_loadu_si128(last);
        for (int32_t i = 0; i + 4 <= count; i += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(first + 4 * i);
            _mm_storeu_si128(p, blend4(_mm_loadu_si128(p), t));
        }
        _mm_storeu_si128(last, blend4(tail, t));
    }
}

namespace {

void blendViewBlockVector(uint8_t* view, const ViewBlock& b, int32_t top, int32_t bottom) {
    if (b.terms.keep >= kFullKeep) {
        blendViewBlockPortable(view, b, top, bottom);
        return;
    }
    const BlockRows rows = BlockRows::of(b, top, bottom);
    VectorTerms t = widen(b.terms);
    t.term = _mm_or_si128(t.term, t.fourth);
    const int32_t x0 = b.x0, count = b.x1 - b.x0;
    uint8_t* row = view + rows.first * kViewRowBytes;
    if (count <= 4) {
        // One group of four inside the row holds the run; the other pixels
        // of the group keep what they loaded.
        const int32_t base = x0 < 252 ? x0 : 252;
        const int32_t offset = x0 - base;
        const __m128i* lanes = reinterpret_cast<const __m128i*>(kTailMasks.lanes[0]);
        const __m128i mask =
            _mm_andnot_si128(_mm_load_si128(lanes + 2 * offset), _mm_load_si128(lanes + 2 * (offset + count)));
        __m128i* p = reinterpret_cast<__m128i*>(row + 4 * base);
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes / 16) {
            const __m128i v = _mm_loadu_si128(p);
            _mm_storeu_si128(p, select(mask, blend4Opaque(v, t), v));
        }
        return;
    }
    // Groups of four from x0, the last one ending at the run's end and
    // loaded before the others are stored.
    uint8_t* p = row + 4 * x0;
    const int32_t lastOffset = 4 * (count - 4);
    if (count <= 8) {
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
            __m128i* a = reinterpret_cast<__m128i*>(p);
            __m128i* z = reinterpret_cast<__m128i*>(p + lastOffset);
            const __m128i va = _mm_loadu_si128(a);
            const __m128i vz = _mm_loadu_si128(z);
            _mm_storeu_si128(a, blend4Opaque(va, t));
            _mm_storeu_si128(z, blend4Opaque(vz, t));
        }
        return;
    }
    for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
        __m128i* last = reinterpret_cast<__m128i*>(p + lastOffset);
        const __m128i tail = _mm_loadu_si128(last);
        for (int32_t i = 0; i + 4 <= count; i += 4) {
            __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
            _mm_storeu_si128(q, blend4Opaque(_mm_loadu_si128(q), t));
        }
        _mm_storeu_si128(last, blend4Opaque(tail, t));
    }
}

}  // namespace

void blendViewBlocksVector(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) blendViewBlockVector(view, blocks[order[k]], top, bottom);
}

#else

bool hasVectorBlend() { return false; }

void blendViewBlocksVector(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom) {
    blendViewBlocksPortable(view, blocks, order, count, top, bottom);
}

void blendBlockVector(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockPortable(first, count, rows, stride, terms);
}

void blendRunPaddedVector(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendBlockPortable(first, count, 1, 0, terms);
}

#endif

void blendRowSpansVector(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        blendRunPaddedVector(row + 4 * b.x0, b.x1 - b.x0, b.terms);
    }
}

#ifdef __SSE2__
// Plain 16-byte loops: the compiler would turn a fixed-size memcpy into a
// string instruction, which starts slowly for a single 1 KiB row.
void spreadViewRowVector(uint8_t* first, const uint8_t* row, int32_t rows) {
    const __m128i* s = reinterpret_cast<const __m128i*>(row);
    for (int32_t r = 0; r < rows; ++r, first += kViewRowBytes) {
        __m128i* d = reinterpret_cast<__m128i*>(first);
        for (int32_t i = 0; i < kViewRowBytes / 16; i += 4) {
            const __m128i a = _mm_loadu_si128(s + i);
            const __m128i b = _mm_loadu_si128(s + i + 1);
            const __m128i c = _mm_loadu_si128(s + i + 2);
            const __m128i e = _mm_loadu_si128(s + i + 3);
            _mm_storeu_si128(d + i, a);
            _mm_storeu_si128(d + i + 1, b);
            _mm_storeu_si128(d + i + 2, c);
            _mm_storeu_si128(d + i + 3, e);
        }
    }
}
#else
void spreadViewRowVector(uint8_t* first, const uint8_t* row, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r, first += kViewRowBytes) memcpy(first, row, kViewRowBytes);
}
#endif

#ifdef VANTREL_WIDE_BLEND

namespace {

bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

struct WideTerms {
    __m256i keep, term, fourth, zero;
};

VANTREL_WIDE WideTerms widenWide(const BlendTerms& terms) {
    WideTerms w;
    w.keep = _mm256_set1_epi64x(static_cast<long long>(keepLanes(terms)));
    w.term = _mm256_set1_epi32(static_cast<int>(termWord(terms)));
    w.fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    w.zero = _mm256_setzero_si256();
    return w;
}

// Eight pixels; unpacking and packing work within each 128-bit half, so
// the pixels come back in their order.
VANTREL_WIDE inline __m256i blend8Opaque(__m256i v, const WideTerms& t) {
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(v, t.zero), t.keep);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(v, t.zero), t.keep);
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), t.term);
}

VANTREL_WIDE inline __m256i blend8(__m256i v, const WideTerms& t) {
    return _mm256_or_si256(blend8Opaque(v, t), _mm256_and_si256(v, t.fourth));
}

// Groups of eight, the last group ending at the run's end and loaded
// before anything is stored, as in the SSE2 kernel. Runs of fewer than
// eight pixels go to that kernel.
VANTREL_WIDE void blendBlockAvx2(uint8_t* first, int32_t count, int32_t rows, int32_t stride,
                                 const BlendTerms& terms) {
    const WideTerms w = widenWide(terms);
    const int32_t lastOffset = 4 * (count - 8);
    for (int32_t r = 0; r < rows; ++r, first += stride) {
        __m256i* last = reinterpret_cast<__m256i*>(first + lastOffset);
        const __m256i tail = _mm256_loadu_si256(last);
        for (int32_t i = 0; i + 8 <= count; i += 8) {
            __m256i* p = reinterpret_cast<__m256i*>(first + 4 * i);
            _mm256_storeu_si256(p, blend8(_mm256_loadu_si256(p), w));
        }
        _mm256_storeu_si256(last, blend8(tail, w));
    }
}

VANTREL_WIDE void blendRunPaddedAvx2(uint8_t* first, int32_t count, const BlendTerms& terms) {
    WideTerms w = widenWide(terms);
    w.term = _mm256_or_si256(w.term, w.fourth);
    __m256i* p = reinterpret_cast<__m256i*>(first);
    int32_t left = count;
    for (; left > 8; left -= 8, ++p) _mm256_storeu_si256(p, blend8Opaque(_mm256_loadu_si256(p), w));
    if (left <= 0) return;
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTailMasks.lanes[left]));
    const __m256i v = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, _mm256_blendv_epi8(v, blend8Opaque(v, w), mask));
}

VANTREL_WIDE inline void blendViewBlockAvx2(uint8_t* view, const ViewBlock& b, int32_t top, int32_t bottom) {
    if (b.terms.keep >= kFullKeep) {
        blendViewBlockPortable(view, b, top, bottom);
        return;
    }
    const BlockRows rows = BlockRows::of(b, top, bottom);
    WideTerms w = widenWide(b.terms);
    w.term = _mm256_or_si256(w.term, w.fourth);
    const int32_t x0 = b.x0, count = b.x1 - b.x0;
    uint8_t* row = view + rows.first * kViewRowBytes;
    if (count <= 8) {
        // One group of eight inside the row holds the run; the other pixels
        // of the group keep what they loaded.
        const int32_t base = x0 < 248 ? x0 : 248;
        const int32_t offset = x0 - base;
        const __m256i mask =
            _mm256_andnot_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(kTailMasks.lanes[offset])),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(kTailMasks.lanes[offset + count])));
        __m256i* p = reinterpret_cast<__m256i*>(row + 4 * base);
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes / 32) {
            const __m256i v = _mm256_loadu_si256(p);
            _mm256_storeu_si256(p, _mm256_blendv_epi8(v, blend8Opaque(v, w), mask));
        }
        return;
    }
    // Groups of eight from x0, the last one ending at the run's end and
    // loaded before the others are stored.
    uint8_t* p = row + 4 * x0;
    const int32_t lastOffset = 4 * (count - 8);
    if (count <= 16) {
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
            __m256i* a = reinterpret_cast<__m256i*>(p);
            __m256i* z = reinterpret_cast<__m256i*>(p + lastOffset);
            const __m256i va = _mm256_loadu_si256(a);
            const __m256i vz = _mm256_loadu_si256(z);
            _mm256_storeu_si256(a, blend8Opaque(va, w));
            _mm256_storeu_si256(z, blend8Opaque(vz, w));
        }
        return;
    }
    for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
        __m256i* last = reinterpret_cast<__m256i*>(p + lastOffset);
        const __m256i tail = _mm256_loadu_si256(last);
        for (int32_t i = 0; i + 8 <= count; i += 8) {
            __m256i* q = reinterpret_cast<__m256i*>(p + 4 * i);
            _mm256_storeu_si256(q, blend8Opaque(_mm256_loadu_si256(q), w));
        }
        _mm256_storeu_si256(last, blend8Opaque(tail, w));
    }
}

VANTREL_WIDE void blendViewBlocksAvx2(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                                      int32_t top, int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) blendViewBlockAvx2(view, blocks[order[k]], top, bottom);
}

// True when the system saves and restores the mask registers and all of
// the 512-bit registers (XCR0 bits 1, 2, 5, 6 and 7), which the processor
// tells through xgetbv once the system has enabled it (CPUID.1:ECX bit 27).
bool systemSavesZmmState() {
    uint32_t eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    if ((ecx & (1u << 27)) == 0) return false;
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0xE6u) == 0xE6u;
}

// The processor and the system run the AVX-512 kernels.
bool processorHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && systemSavesZmmState();
    return has;
}

// Sixteen pixels of an opaque run in one register: widened to 16-bit
// lanes, multiplied, packed back and added to the colour terms (whose
// fourth byte carries the 0xFF). Unpacking and packing work within each
// 128-bit quarter, so the pixels come back in their order.
VANTREL_WIDEST inline __m512i blendOpaque(__m512i v, __m512i keep, __m512i term) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(v, zero), keep);
    const __m512i hi = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(v, zero), keep);
    return _mm512_add_epi8(_mm512_packus_epi16(lo, hi), term);
}

// The same for four or eight pixels, widened whole into one register of
// twice the width and narrowed back: one multiply and no unpacking, which
// is cheaper than splitting them into halves. The products are below 256,
// so narrowing by truncation is exact.
VANTREL_WIDEST inline __m128i blendWidened(__m128i v, __m256i keep, __m128i term) {
    const __m256i wide = _mm256_mulhi_epu16(_mm256_cvtepu8_epi16(v), keep);
    return _mm_add_epi8(_mm256_maskz_cvtepi16_epi8(static_cast<__mmask16>(0xFFFF), wide), term);
}

VANTREL_WIDEST inline __m256i blendWidened(__m256i v, __m512i keep, __m256i term) {
    const __m512i wide = _mm512_mulhi_epu16(_mm512_cvtepu8_epi16(v), keep);
    return _mm256_add_epi8(_mm512_maskz_cvtepi16_epi8(static_cast<__mmask32>(0xFFFFFFFFu), wide), term);
}

// One masked step per row over the `count` (1 to 16) pixels from p, in
// the narrowest register that holds them: the processor may split the
// wider registers into halves, so a narrow row costs less in a narrow one.
// Only the constants of that width are built. Masked-off pixels are
// neither read nor written.
VANTREL_WIDEST inline __attribute__((always_inline)) void blendMaskedColumn(uint8_t* p, int32_t count, int32_t rows,
                                                                            long long keep, int term) {
    if (count <= 4) {
        const __mmask8 mask = static_cast<__mmask8>((1u << count) - 1);
        const __m256i k = _mm256_set1_epi64x(keep);
        const __m128i t = _mm_set1_epi32(term);
        for (int32_t r = 0; r < rows; ++r, p += kViewRowBytes)
            _mm_mask_storeu_epi32(p, mask, blendWidened(_mm_maskz_loadu_epi32(mask, p), k, t));
    } else if (count <= 8) {
        const __mmask8 mask = static_cast<__mmask8>((1u << count) - 1);
        const __m512i k = _mm512_set1_epi64(keep);
        const __m256i t = _mm256_set1_epi32(term);
        for (int32_t r = 0; r < rows; ++r, p += kViewRowBytes)
            _mm256_mask_storeu_epi32(p, mask, blendWidened(_mm256_maskz_loadu_epi32(mask, p), k, t));
    } else {
        const __mmask16 mask = static_cast<__mmask16>((1u << count) - 1);
        const __m512i k = _mm512_set1_epi64(keep), t = _mm512_set1_epi32(term);
        for (int32_t r = 0; r < rows; ++r, p += kViewRowBytes)
            _mm512_mask_storeu_epi32(p, mask, blendOpaque(_mm512_maskz_loadu_epi32(mask, p), k, t));
    }
}

// Rows of up to sixteen pixels take one masked step; longer rows take
// whole groups of sixteen and end with one masked step.
VANTREL_WIDEST inline __attribute__((always_inline)) void blendViewBlockAvx512(uint8_t* view, const ViewBlock& b,
                                                                               int32_t top, int32_t bottom) {
    const int32_t y0 = b.y0 > top ? b.y0 : top;
    const int32_t rows = (b.y1 < bottom ? b.y1 : bottom) - y0;
    const long long keep = static_cast<long long>(keepLanes(b.terms));
    const int term = static_cast<int>(termWord(b.terms) | 0xFF000000u);
    const int32_t count = b.x1 - b.x0;
    uint8_t* p = view + (y0 - top) * kViewRowBytes + 4 * b.x0;
    if (count <= 16) {
        blendMaskedColumn(p, count, rows, keep, term);
        return;
    }
    const int32_t whole = (count - 1) / 16;  // unmasked groups; the last, 1 to 16 pixels, is masked
    const __m512i k = _mm512_set1_epi64(keep), t = _mm512_set1_epi32(term);
    for (int32_t r = 0; r < rows; ++r) {
        __m512i* q = reinterpret_cast<__m512i*>(p + r * kViewRowBytes);
        for (int32_t i = 0; i < whole; ++i, ++q) _mm512_storeu_si512(q, blendOpaque(_mm512_loadu_si512(q), k, t));
    }
    blendMaskedColumn(p + 64 * whole, count - 16 * whole, rows, keep, term);
}

VANTREL_WIDEST void blendViewBlocksAvx512Loop(uint8_t* view, const ViewBlock* blocks, const uint16_t* order,
                                              int32_t count, int32_t top, int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        if (b.terms.keep >= kFullKeep)
            blendViewBlockPortable(view, b, top, bottom);
        else
            blendViewBlockAvx512(view, b, top, bottom);
    }
}

VANTREL_WIDEST void blendRowSpansAvx512(uint8_t* row, const ViewBlock* blocks, const uint16_t* order,
                                        int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        if (b.terms.keep >= kFullKeep) {
            blendBlockPortable(row + 4 * b.x0, b.x1 - b.x0, 1, 0, b.terms);
            continue;
        }
        const long long keep = static_cast<long long>(keepLanes(b.terms));
        const int term = static_cast<int>(termWord(b.terms) | 0xFF000000u);
        const int32_t n = b.x1 - b.x0;
        uint8_t* p = row + 4 * b.x0;
        if (n > 16) {
            const int32_t whole = (n - 1) / 16;
            const __m512i kv = _mm512_set1_epi64(keep), tv = _mm512_set1_epi32(term);
            __m512i* q = reinterpret_cast<__m512i*>(p);
            for (int32_t i = 0; i < whole; ++i, ++q) _mm512_storeu_si512(q, blendOpaque(_mm512_loadu_si512(q), kv, tv));
            blendMaskedColumn(p + 64 * whole, n - 16 * whole, 1, keep, term);
        } else {
            blendMaskedColumn(p, n, 1, keep, term);
        }
    }
}

VANTREL_WIDEST void composeRowInPlaceAvx512(uint8_t* row, const ViewBlock* blocks, const uint16_t* order,
                                            int32_t count) {
    const __m512i white = _mm512_set1_epi32(-1);
    __m512i* q = reinterpret_cast<__m512i*>(row);
    for (int32_t i = 0; i < kViewRowBytes / 64; ++i) _mm512_storeu_si512(q + i, white);
    blendRowSpansAvx512(row, blocks, order, count);
}

// The row held in sixteen registers and stored to each view row.
VANTREL_WIDEST void spreadViewRowAvx512(uint8_t* first, const uint8_t* row, int32_t rows) {
    const __m512i* s = reinterpret_cast<const __m512i*>(row);
    const __m512i v0 = _mm512_loadu_si512(s), v1 = _mm512_loadu_si512(s + 1), v2 = _mm512_loadu_si512(s + 2),
                  v3 = _mm512_loadu_si512(s + 3), v4 = _mm512_loadu_si512(s + 4), v5 = _mm512_loadu_si512(s + 5),
                  v6 = _mm512_loadu_si512(s + 6), v7 = _mm512_loadu_si512(s + 7), v8 = _mm512_loadu_si512(s + 8),
                  v9 = _mm512_loadu_si512(s + 9), v10 = _mm512_loadu_si512(s + 10),
                  v11 = _mm512_loadu_si512(s + 11), v12 = _mm512_loadu_si512(s + 12),
                  v13 = _mm512_loadu_si512(s + 13), v14 = _mm512_loadu_si512(s + 14),
                  v15 = _mm512_loadu_si512(s + 15);
    for (int32_t r = 0; r < rows; ++r, first += kViewRowBytes) {
        __m512i* d = reinterpret_cast<__m512i*>(first);
        _mm512_storeu_si512(d, v0);
        _mm512_storeu_si512(d + 1, v1);
        _mm512_storeu_si512(d + 2, v2);
        _mm512_storeu_si512(d + 3, v3);
        _mm512_storeu_si512(d + 4, v4);
        _mm512_storeu_si512(d + 5, v5);
        _mm512_storeu_si512(d + 6, v6);
        _mm512_storeu_si512(d + 7, v7);
        _mm512_storeu_si512(d + 8, v8);
        _mm512_storeu_si512(d + 9, v9);
        _mm512_storeu_si512(d + 10, v10);
        _mm512_storeu_si512(d + 11, v11);
        _mm512_storeu_si512(d + 12, v12);
        _mm512_storeu_si512(d + 13, v13);
        _mm512_storeu_si512(d + 14, v14);
        _mm512_storeu_si512(d + 15, v15);
    }
}

VANTREL_WIDE void blendRowSpansAvx2(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        if (b.terms.keep >= kFullKeep)
            blendBlockPortable(row + 4 * b.x0, b.x1 - b.x0, 1, 0, b.terms);
        else
            blendRunPaddedAvx2(row + 4 * b.x0, b.x1 - b.x0, b.terms);
    }
}

}  // namespace

bool hasWideBlend() { return processorHasAvx2(); }

bool hasWidestBlend() { return processorHasAvx512(); }

void blendViewBlocksWidest(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom) {
    if (!processorHasAvx512()) {
        blendViewBlocksWide(view, blocks, order, count, top, bottom);
        return;
    }
    blendViewBlocksAvx512Loop(view, blocks, order, count, top, bottom);
}

void blendViewBlocksWide(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                         int32_t bottom) {
    if (!processorHasAvx2()) {
        blendViewBlocksVector(view, blocks, order, count, top, bottom);
        return;
    }
    blendViewBlocksAvx2(view, blocks, order, count, top, bottom);
}

void blendViewBlocks(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                     int32_t bottom) {
    blendViewBlocksWidest(view, blocks, order, count, top, bottom);
}

void blendBlockWide(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep || count < 8 || !processorHasAvx2()) {
        blendBlockVector(first, count, rows, stride, terms);
        return;
    }
    blendBlockAvx2(first, count, rows, stride, terms);
}

void blendRunPaddedWide(uint8_t* first, int32_t count, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep || !processorHasAvx2()) {
        blendRunPaddedVector(first, count, terms);
        return;
    }
    blendRunPaddedAvx2(first, count, terms);
}

void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockWide(first, count, rows, stride, terms);
}

void blendRowSpans(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    if (processorHasAvx512())
        blendRowSpansAvx512(row, blocks, order, count);
    else if (processorHasAvx2())
        blendRowSpansAvx2(row, blocks, order, count);
    else
        blendRowSpansVector(row, blocks, order, count);
}

bool composeRowInPlace(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    if (!processorHasAvx512()) return false;
    composeRowInPlaceAvx512(row, blocks, order, count);
    return true;
}

void spreadViewRow(uint8_t* first, const uint8_t* row, int32_t rows) {
    if (processorHasAvx512())
        spreadViewRowAvx512(first, row, rows);
    else
        spreadViewRowVector(first, row, rows);
}

void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendRunPaddedWide(first, count, terms);
}

#else

bool hasWideBlend() { return false; }

bool hasWidestBlend() { return false; }

void blendViewBlocksWidest(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom) {
    blendViewBlocksVector(view, blocks, order, count, top, bottom);
}

void blendViewBlocksWide(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                         int32_t bottom) {
    blendViewBlocksVector(view, blocks, order, count, top, bottom);
}

void blendViewBlocks(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                     int32_t bottom) {
    blendViewBlocksVector(view, blocks, order, count, top, bottom);
}

void blendBlockWide(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockVector(first, count, rows, stride, terms);
}

void blendRunPaddedWide(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendRunPaddedVector(first, count, terms);
}

void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    blendBlockVector(first, count, rows, stride, terms);
}

void blendRowSpans(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    blendRowSpansVector(row, blocks, order, count);
}

bool composeRowInPlace(uint8_t*, const ViewBlock*, const uint16_t*, int32_t) { return false; }

void spreadViewRow(uint8_t* first, const uint8_t* row, int32_t rows) { spreadViewRowVector(first, row, rows); }

void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendRunPaddedVector(first, count, terms);
}

#endif

}  // namespace Vantrel
