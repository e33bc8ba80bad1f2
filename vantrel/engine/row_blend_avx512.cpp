// The AVX-512 kernels (foundation, byte and word instructions, and their
// 128- and 256-bit forms): masked loads and stores, so that a narrow block
// takes one masked step per row, with no loop over its pixels, and a row
// can be drawn in place in the view. Built with those instructions enabled
// for this file alone; they run only where the processor and the system
// have them. Blocks of any fourth bytes are left to the AVX2 set.
#include <immintrin.h>

#include "vantrel/engine/blend_kernel_sets.h"

namespace Vantrel {

namespace {

// Sixteen pixels of an opaque run in one register: widened to 16-bit
// lanes, multiplied, packed back and added to the colour terms (whose
// fourth byte carries the 0xFF). Unpacking and packing work within each
// 128-bit quarter, so the pixels come back in their order.
inline __m512i blendOpaque(__m512i v, __m512i keep, __m512i term) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(v, zero), keep);
    const __m512i hi = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(v, zero), keep);
    return _mm512_add_epi8(_mm512_packus_epi16(lo, hi), term);
}

// The same for four or eight pixels, widened whole into one register of
// twice the width and narrowed back: one multiply and no unpacking, which
// is cheaper than splitting them into halves. The products are below 256,
// so narrowing by truncation is exact.
inline __m128i blendWidened(__m128i v, __m256i keep, __m128i term) {
    const __m256i wide = _mm256_mulhi_epu16(_mm256_cvtepu8_epi16(v), keep);
    return _mm_add_epi8(_mm256_maskz_cvtepi16_epi8(static_cast<__mmask16>(0xFFFF), wide), term);
}

inline __m256i blendWidened(__m256i v, __m512i keep, __m256i term) {
    const __m512i wide = _mm512_mulhi_epu16(_mm512_cvtepu8_epi16(v), keep);
    return _mm256_add_epi8(_mm512_maskz_cvtepi16_epi8(static_cast<__mmask32>(0xFFFFFFFFu), wide), term);
}

// One masked step per row over the `count` (1 to 16) pixels from p, in
// the narrowest register that holds them: the processor may split the
// wider registers into halves, so a narrow row costs less in a narrow one.
// Only the constants of that width are built. Masked-off pixels are
// neither read nor written.
__attribute__((always_inline)) inline void blendMaskedColumn(uint8_t* p, int32_t count, int32_t rows, long long keep,
                                                             int term) {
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

// `rows` rows of Inner + 2 chunks from the 64-byte aligned c: the first
// masked by head, Inner whole ones, the last masked by tail.
template <int Inner>
__attribute__((always_inline)) inline void blendChunkRows(uint8_t* c, int32_t rows, __mmask16 head, __mmask16 tail,
                                                          __m512i k, __m512i t) {
    for (int32_t r = 0; r < rows; ++r, c += kViewRowBytes) {
        _mm512_mask_store_epi32(c, head, blendOpaque(_mm512_maskz_load_epi32(head, c), k, t));
#pragma GCC unroll 4
        for (int i = 1; i <= Inner; ++i)
            _mm512_store_si512(c + 64 * i, blendOpaque(_mm512_load_si512(c + 64 * i), k, t));
        uint8_t* last = c + 64 * (Inner + 1);
        _mm512_mask_store_epi32(last, tail, blendOpaque(_mm512_maskz_load_epi32(tail, last), k, t));
    }
}

// A run of more than sixteen pixels from p in `rows` view rows, in steps
// that each stay inside one 64-byte chunk of memory: a store that crosses
// a cache line costs about two, and view rows lie a multiple of 64 bytes
// apart, so every row takes the same steps. The first and the last chunk
// are masked to the run, the chunks between are whole and aligned.
// Masked-off pixels are neither read nor written, so the first and the
// last chunk may reach past the row or the view. For pixels at addresses
// that are a multiple of 4.
__attribute__((always_inline)) inline void blendAlignedRun(uint8_t* p, int32_t count, int32_t rows, long long keep,
                                                           int term) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t last = first + 4 * static_cast<uintptr_t>(count) - 1;  // the run's last byte
    const __m512i k = _mm512_set1_epi64(keep), t = _mm512_set1_epi32(term);
    const __mmask16 head = static_cast<__mmask16>(0xFFFFu << ((first & 63) >> 2));
    const __mmask16 tail = static_cast<__mmask16>(0xFFFFu >> (15 - ((last & 63) >> 2)));
    const int32_t inner = static_cast<int32_t>((last >> 6) - (first >> 6)) - 1;  // whole chunks between, 0 or more
    uint8_t* c = p - (first & 63);
    // The common counts of whole chunks without an inner loop, whose exit
    // the processor would mispredict from row to row and block to block.
    switch (inner) {
        case 0: return blendChunkRows<0>(c, rows, head, tail, k, t);
        case 1: return blendChunkRows<1>(c, rows, head, tail, k, t);
        case 2: return blendChunkRows<2>(c, rows, head, tail, k, t);
        case 3: return blendChunkRows<3>(c, rows, head, tail, k, t);
        default: break;
    }
    for (int32_t r = 0; r < rows; ++r, c += kViewRowBytes) {
        _mm512_mask_store_epi32(c, head, blendOpaque(_mm512_maskz_load_epi32(head, c), k, t));
        uint8_t* q = c + 64;
        for (int32_t i = 0; i < inner; ++i, q += 64) _mm512_store_si512(q, blendOpaque(_mm512_load_si512(q), k, t));
        _mm512_mask_store_epi32(q, tail, blendOpaque(_mm512_maskz_load_epi32(tail, q), k, t));
    }
}

inline bool pixelAligned(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Rows of up to sixteen pixels take one masked step; longer rows go by
// aligned chunks where the pixels lie at multiples of 4, else take whole
// groups of sixteen and end with one masked step.
__attribute__((always_inline)) inline void blendViewBlockAvx512(uint8_t* view, const ViewBlock& b, int32_t top,
                                                                int32_t bottom) {
    const int32_t y0 = b.y0 > top ? b.y0 : top;
    const int32_t rows = (b.y1 < bottom ? b.y1 : bottom) - y0;
    const long long keep = static_cast<long long>(keepLanes(b.terms));
    const int term = static_cast<int>(termWord(b.terms) | 0xFF000000u);
    const int32_t count = b.x1 - b.x0;
    uint8_t* p = view + (y0 - top) * kViewRowBytes + 4 * b.x0;
    if (count > 16 && pixelAligned(p)) {
        blendAlignedRun(p, count, rows, keep, term);
        return;
    }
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

void blendViewBlocksAvx512Loop(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                               int32_t top, int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        if (b.terms.keep >= kFullKeep)
            blendViewBlockPortable(view, b, top, bottom);
        else
            blendViewBlockAvx512(view, b, top, bottom);
    }
}

void blendRowSpansAvx512(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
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

void composeRowInPlaceAvx512(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    const __m512i white = _mm512_set1_epi32(-1);
    __m512i* q = reinterpret_cast<__m512i*>(row);
    for (int32_t i = 0; i < kViewRowBytes / 64; ++i) _mm512_storeu_si512(q + i, white);
    blendRowSpansAvx512(row, blocks, order, count);
}

// The row held in seventeen registers, shifted so that each store lands
// on a 64-byte boundary of a destination that does not start on one:
// `shift` (1 to 63) bytes of the row in the first chunk, whole chunks, the
// rest in the last. Masked-off bytes are neither read nor written, so the
// first and the last chunk reach past the row unharmed.
void spreadShiftedRow(uint8_t* first, const uint8_t* row, int32_t rows, uint32_t shift) {
    const __mmask64 head = ~0ull << shift, tail = (1ull << shift) - 1;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(row) - shift);
    __m512i v[17];
    v[0] = _mm512_maskz_loadu_epi8(head, source);
#pragma GCC unroll 16
    for (int j = 1; j < 16; ++j) v[j] = _mm512_loadu_si512(source + 64 * j);
    v[16] = _mm512_maskz_loadu_epi8(tail, source + kViewRowBytes);
    uint8_t* chunk = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(first) - shift);
    for (int32_t r = 0; r < rows; ++r, chunk += kViewRowBytes) {
        _mm512_mask_storeu_epi8(chunk, head, v[0]);
#pragma GCC unroll 16
        for (int j = 1; j < 16; ++j) _mm512_store_si512(chunk + 64 * j, v[j]);
        _mm512_mask_storeu_epi8(chunk + kViewRowBytes, tail, v[16]);
    }
}

// The row held in sixteen registers and stored to each view row.
void spreadViewRowAvx512(uint8_t* first, const uint8_t* row, int32_t rows) {
    const uint32_t shift = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first) & 63);
    if (shift != 0) {
        spreadShiftedRow(first, row, rows, shift);
        return;
    }
    const __m512i* s = reinterpret_cast<const __m512i*>(row);
    const __m512i v0 = _mm512_loadu_si512(s), v1 = _mm512_loadu_si512(s + 1), v2 = _mm512_loadu_si512(s + 2),
                  v3 = _mm512_loadu_si512(s + 3), v4 = _mm512_loadu_si512(s + 4), v5 = _mm512_loadu_si512(s + 5),
                  v6 = _mm512_loadu_si512(s + 6), v7 = _mm512_loadu_si512(s + 7), v8 = _mm512_loadu_si512(s + 8),
                  v9 = _mm512_loadu_si512(s + 9), v10 = _mm512_loadu_si512(s + 10), v11 = _mm512_loadu_si512(s + 11),
                  v12 = _mm512_loadu_si512(s + 12), v13 = _mm512_loadu_si512(s + 13), v14 = _mm512_loadu_si512(s + 14),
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

// A white row, for clearing.
struct WhiteRow {
    alignas(64) uint8_t bytes[kViewRowBytes];
    constexpr WhiteRow() : bytes() {
        for (int32_t i = 0; i < kViewRowBytes; ++i) bytes[i] = 0xFF;
    }
};
constexpr WhiteRow kWhiteRow;

// The white row held in registers and stored to every row: 256 KiB a little
// faster than the library's memset (measured with the render bench).
void clearViewRowsAvx512(uint8_t* first, int32_t rows) { spreadViewRowAvx512(first, kWhiteRow.bytes, rows); }

}  // namespace

const BlendKernels kAvx512BlendKernels = {
    "avx512",
    nullptr,
    nullptr,
    blendViewBlocksAvx512Loop,
    blendRowSpansAvx512,
    composeRowInPlaceAvx512,
    spreadViewRowAvx512,
    clearViewRowsAvx512,
};

}  // namespace Vantrel
