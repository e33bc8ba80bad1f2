// The blending kernels written once for any register width: the SSE2 file
// instantiates them with 128-bit registers (four pixels), the AVX2 file
// with 256-bit ones (eight pixels). A width is a traits type L with the
// register type L::Reg, the pixels it holds (L::kPixels) and the few
// operations the kernels need. Each file is built for its own instruction
// set, and everything here has internal linkage.
//
// Pixels are widened to 16-bit lanes, where an unsigned high multiply
// gives (p * keep) >> 16 exactly for every keep below 65536; the sum with
// the colour term never exceeds 255, so a byte add cannot wrap. Where the
// fourth bytes are all 0xFF the term carries the 0xFF: the fourth lane's
// keep is 0, so the fourth byte comes out as 0 + 0xFF.
#pragma once

#include <emmintrin.h>

#include "vantrel/engine/blend_kernel_sets.h"

namespace Vantrel {

namespace {

// Four pixels in an SSE2 register.
struct Lanes128 {
    using Reg = __m128i;
    static constexpr int32_t kPixels = 4;

    static Reg load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Reg words(uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
    static Reg quads(uint64_t q) { return _mm_set1_epi64x(static_cast<long long>(q)); }
    static Reg firstPixels(int32_t n) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstPixels.lanes[n]));
    }
    // (p * keep) >> 16 in every byte, keep given per 16-bit lane.
    static Reg scale(Reg v, Reg keep) {
        const Reg zero = _mm_setzero_si128();
        const Reg lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, zero), keep);
        const Reg hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, zero), keep);
        return _mm_packus_epi16(lo, hi);
    }
    static Reg addBytes(Reg a, Reg b) { return _mm_add_epi8(a, b); }
    static Reg bitAnd(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg bitOr(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg andNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // The bytes of `chosen` where the mask is set, of `other` elsewhere.
    static Reg select(Reg mask, Reg chosen, Reg other) {
        return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
    }
};

// One rectangle's constants at width L.
template <typename L>
struct LaneTerms {
    typename L::Reg keep;    // keep in the three colour lanes, 0 in the fourth
    typename L::Reg term;    // the colour terms; the fourth byte 0xFF for opaque runs, else 0
    typename L::Reg fourth;  // mask of the fourth byte

    static LaneTerms of(const BlendTerms& terms, bool opaque) {
        return {L::quads(keepLanes(terms)), L::words(termWord(terms) | (opaque ? 0xFF000000u : 0u)),
                L::words(0xFF000000u)};
    }
};

// Pixels whose fourth byte is 0xFF, with opaque terms.
template <typename L>
inline typename L::Reg blendOpaque(typename L::Reg v, const LaneTerms<L>& t) {
    return L::addBytes(L::scale(v, t.keep), t.term);
}

// Any pixels: the fourth byte put back from the input.
template <typename L>
inline typename L::Reg blendAny(typename L::Reg v, const LaneTerms<L>& t) {
    return L::bitOr(blendOpaque(v, t), L::bitAnd(v, t.fourth));
}

// The last one to three pixels of a run, with narrow loads and stores so
// that nothing past the run is read or written.
inline void blendNarrowRun(uint8_t* pixels, int32_t count, const LaneTerms<Lanes128>& t) {
    int32_t i = 0;
    if (count >= 2) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels);
        _mm_storel_epi64(p, blendAny(_mm_loadl_epi64(p), t));
        i = 2;
    }
    if (i < count) {
        uint32_t word;
        memcpy(&word, pixels + 4 * i, 4);
        word = static_cast<uint32_t>(_mm_cvtsi128_si32(blendAny(_mm_cvtsi32_si128(static_cast<int>(word)), t)));
        memcpy(pixels + 4 * i, &word, 4);
    }
}

// Groups of L::kPixels, the last group ending at the run's end. It may
// overlap the one before; it is loaded before anything is stored, so the
// overlap gets the same bytes twice. Shorter runs take the narrower width.
template <typename L>
void blendBlockLanes(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, rows, stride, terms);
        return;
    }
    if (count < L::kPixels) {
        if constexpr (L::kPixels > Lanes128::kPixels) {
            blendBlockLanes<Lanes128>(first, count, rows, stride, terms);
        } else {
            const LaneTerms<Lanes128> t = LaneTerms<Lanes128>::of(terms, false);
            for (int32_t r = 0; r < rows; ++r, first += stride) blendNarrowRun(first, count, t);
        }
        return;
    }
    const LaneTerms<L> t = LaneTerms<L>::of(terms, false);
    const int32_t lastOffset = 4 * (count - L::kPixels);
    for (int32_t r = 0; r < rows; ++r, first += stride) {
        const typename L::Reg tail = L::load(first + lastOffset);
        for (int32_t i = 0; i + L::kPixels <= count; i += L::kPixels)
            L::store(first + 4 * i, blendAny(L::load(first + 4 * i), t));
        L::store(first + lastOffset, blendAny(tail, t));
    }
}

// Whole groups, then one group masked to the pixels left: the padding
// after the run takes the loads past its end.
template <typename L>
void blendRunPaddedLanes(uint8_t* first, int32_t count, const BlendTerms& terms) {
    if (terms.keep >= kFullKeep) {
        blendBlockPortable(first, count, 1, 0, terms);
        return;
    }
    const LaneTerms<L> t = LaneTerms<L>::of(terms, true);
    uint8_t* p = first;
    int32_t left = count;
    for (; left > L::kPixels; left -= L::kPixels, p += 4 * L::kPixels) L::store(p, blendOpaque(L::load(p), t));
    if (left <= 0) return;
    const typename L::Reg v = L::load(p);
    L::store(p, L::select(L::firstPixels(left), blendOpaque(v, t), v));
}

// One block into opaque view rows. A block of at most L::kPixels takes one
// group inside the row, masked to its pixels; up to twice that, two
// groups that may overlap; else whole groups and one ending at the run's
// end, loaded before the others are stored.
template <typename L>
inline void blendViewBlockLanes(uint8_t* view, const ViewBlock& b, int32_t top, int32_t bottom) {
    const BlockRows rows = BlockRows::of(b, top, bottom);
    const LaneTerms<L> t = LaneTerms<L>::of(b.terms, true);
    const int32_t x0 = b.x0, count = b.x1 - b.x0;
    uint8_t* row = view + rows.first * kViewRowBytes;
    constexpr int32_t kLastBase = 256 - L::kPixels;
    if (count <= L::kPixels) {
        const int32_t base = x0 < kLastBase ? x0 : kLastBase;
        const int32_t offset = x0 - base;
        const typename L::Reg mask = L::andNot(L::firstPixels(offset), L::firstPixels(offset + count));
        uint8_t* p = row + 4 * base;
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
            const typename L::Reg v = L::load(p);
            L::store(p, L::select(mask, blendOpaque(v, t), v));
        }
        return;
    }
    uint8_t* p = row + 4 * x0;
    const int32_t lastOffset = 4 * (count - L::kPixels);
    if (count <= 2 * L::kPixels) {
        for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
            const typename L::Reg a = L::load(p);
            const typename L::Reg z = L::load(p + lastOffset);
            L::store(p, blendOpaque(a, t));
            L::store(p + lastOffset, blendOpaque(z, t));
        }
        return;
    }
    for (int32_t r = 0; r < rows.count; ++r, p += kViewRowBytes) {
        const typename L::Reg tail = L::load(p + lastOffset);
        for (int32_t i = 0; i + L::kPixels <= count; i += L::kPixels)
            L::store(p + 4 * i, blendOpaque(L::load(p + 4 * i), t));
        L::store(p + lastOffset, blendOpaque(tail, t));
    }
}

template <typename L>
void blendViewBlocksLanes(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                          int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        if (b.terms.keep >= kFullKeep)
            blendViewBlockPortable(view, b, top, bottom);
        else
            blendViewBlockLanes<L>(view, b, top, bottom);
    }
}

template <typename L>
void blendRowSpansLanes(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        blendRunPaddedLanes<L>(row + 4 * b.x0, b.x1 - b.x0, b.terms);
    }
}

// Four registers a step: the compiler would turn a fixed-size memcpy into
// a string instruction, which starts slowly for a single 1 KiB row.
template <typename L>
void spreadViewRowLanes(uint8_t* first, const uint8_t* row, int32_t rows) {
    constexpr int32_t kStep = 4 * L::kPixels;  // bytes per register
    for (int32_t r = 0; r < rows; ++r, first += kViewRowBytes)
        for (int32_t i = 0; i < kViewRowBytes; i += 4 * kStep) {
            const typename L::Reg a = L::load(row + i), b = L::load(row + i + kStep), c = L::load(row + i + 2 * kStep),
                                  d = L::load(row + i + 3 * kStep);
            L::store(first + i, a);
            L::store(first + i + kStep, b);
            L::store(first + i + 2 * kStep, c);
            L::store(first + i + 3 * kStep, d);
        }
}

// The set of width L.
template <typename L>
constexpr BlendKernels laneKernels(const char* name) {
    return {name,    blendBlockLanes<L>,   blendRunPaddedLanes<L>, blendViewBlocksLanes<L>, blendRowSpansLanes<L>,
            nullptr, spreadViewRowLanes<L>, nullptr};
}

}  // namespace

}  // namespace Vantrel
