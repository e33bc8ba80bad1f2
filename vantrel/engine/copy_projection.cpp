#include "vantrel/engine/copy_projection.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTREL_LANE_PROJECTION 1
#define VANTREL_WIDEST __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#endif

namespace Vantrel {

namespace {

constexpr int32_t kCentre = 128;
constexpr int32_t kViewSize = 256;

int32_t clampTo32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// The offset of copy t along one axis, as the copy-by-copy projection
// works it out: the first copy at (tiles / 2) * -step, in wrapping 32-bit
// arithmetic.
int32_t copyOffset(int32_t tiles, int32_t step, int32_t t) {
    const uint32_t start = static_cast<uint32_t>(tiles / 2) * (0u - static_cast<uint32_t>(step));
    return static_cast<int32_t>(start + static_cast<uint32_t>(t) * static_cast<uint32_t>(step));
}

}  // namespace

bool CopyLanes::of(int32_t tilesX, int32_t stepX, int32_t tilesY, int32_t stepY, CopyLanes& lanes) {
    if (tilesX <= 0 || tilesY <= 0 || tilesX > kLanes || tilesY > kLanes) return false;
    if (tilesX + tilesY > kLanes || tilesX * tilesY > kLanes) return false;
    lanes.downLanes = 0;
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        const bool isDown = lane >= tilesX && lane < tilesX + tilesY;
        lanes.offset[lane] = lane < tilesX ? copyOffset(tilesX, stepX, lane)
                                           : (isDown ? copyOffset(tilesY, stepY, lane - tilesX) : 0);
        if (isDown) lanes.downLanes |= 1u << lane;
    }
    lanes.usedLanes = (1u << (tilesX + tilesY)) - 1;
    // Copy c (copies across outer) pairs lane c / tilesY with lane
    // tilesX + c % tilesY; copies past the last take lane 0 twice and are
    // masked off.
    lanes.copies = tilesX * tilesY;
    for (int32_t c = 0; c < kLanes; ++c) {
        const bool used = c < lanes.copies;
        lanes.pairs[2 * c] = used ? c / tilesY : 0;
        lanes.pairs[2 * c + 1] = used ? tilesX + c % tilesY : 0;
    }
    return true;
}

LaneShape LaneShape::of(const DepthDivider& depth, int64_t lowX, int64_t highX, int64_t lowY, int64_t highY,
                        int32_t width, int32_t height, const BlendTerms& terms) {
    LaneShape s;
    s.multiplier = static_cast<uint32_t>(depth.multiplier());
    s.shift = depth.shift();
    // Offsets are 32-bit, so a bound beyond 32 bits holds for every one.
    s.lowX = clampTo32(lowX);
    s.highX = clampTo32(highX);
    s.lowY = clampTo32(lowY);
    s.highY = clampTo32(highY);
    s.width = width;
    s.height = height;
    s.terms = terms;
    return s;
}

#ifdef VANTREL_LANE_PROJECTION

namespace {

// Every lane, for the forms of the instructions that take a lane mask
// (whose unmasked forms this compiler's headers flag as reading an
// undefined register).
constexpr __mmask16 kAllWords = 0xFFFF;
constexpr __mmask8 kAllPairs = 0xFF;

// The truncating quotients of sixteen offsets by the depth, as
// DepthDivider works them out: the magnitude (2^31 for the lowest offset)
// times the reciprocal, shifted down, and the sign put back. The products
// of the even and the odd lanes are worked out in 64-bit lanes apart.
VANTREL_WIDEST inline __m512i divideLanes(__m512i v, __m512i multiplier, __m128i shift) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i magnitude = _mm512_maskz_abs_epi32(kAllWords, v);
    const __m512i even = _mm512_maskz_srl_epi64(kAllPairs, _mm512_maskz_mul_epu32(kAllPairs, magnitude, multiplier),
                                                shift);
    const __m512i high = _mm512_maskz_srli_epi64(kAllPairs, magnitude, 32);
    const __m512i odd = _mm512_maskz_srl_epi64(kAllPairs, _mm512_maskz_mul_epu32(kAllPairs, high, multiplier), shift);
    const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, _mm512_maskz_slli_epi64(kAllPairs, odd, 32));
    return _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(v, zero), zero, q);
}

// The copies of eight pairs of words (across, down) that cover a view
// pixel, packed to the front: a hidden lane's word is 0 and a shown one's
// never is, so a pair shows where the smaller of its words is not 0.
VANTREL_WIDEST inline __m512i shownPairs(__m512i pairs, __mmask8 used, __mmask8& shown) {
    const __m512i swapped = _mm512_maskz_shuffle_epi32(kAllWords, pairs, _MM_PERM_CDAB);
    const __m512i smaller = _mm512_maskz_min_epu32(kAllWords, pairs, swapped);
    shown = _mm512_mask_test_epi64_mask(used, smaller, smaller);
    return _mm512_maskz_compress_epi64(shown, pairs);
}

// Writes up to eight packed pairs as blocks: each pair, then the terms.
VANTREL_WIDEST inline void storeBlocks(__m512i pairs, __m512i terms, ViewBlock* out) {
    const __m512i first = _mm512_set_epi64(8, 3, 8, 2, 8, 1, 8, 0);
    const __m512i second = _mm512_set_epi64(8, 7, 8, 6, 8, 5, 8, 4);
    __m512i* blocks = reinterpret_cast<__m512i*>(out);
    _mm512_storeu_si512(blocks, _mm512_permutex2var_epi64(pairs, first, terms));
    _mm512_storeu_si512(blocks + 1, _mm512_permutex2var_epi64(pairs, second, terms));
}

// What projecting takes from the frame's copy lanes, loaded into
// registers once for all the items of a frame.
struct LaneRegisters {
    __m512i offset, pairsFirst, pairsSecond;
    __mmask16 down, used, usedCopies;
    bool twoHalves;

    VANTREL_WIDEST static LaneRegisters of(const CopyLanes& lanes) {
        LaneRegisters r;
        r.offset = _mm512_load_si512(lanes.offset);
        r.pairsFirst = _mm512_load_si512(lanes.pairs);
        r.pairsSecond = _mm512_load_si512(lanes.pairs + 16);
        r.down = static_cast<__mmask16>(lanes.downLanes);
        r.used = static_cast<__mmask16>(lanes.usedLanes);
        r.usedCopies = static_cast<__mmask16>((1u << lanes.copies) - 1);
        r.twoHalves = lanes.copies > 8;
        return r;
    }
};

VANTREL_WIDEST __attribute__((always_inline)) inline int32_t projectItem(const LaneRegisters& lanes,
                                                                        const LaneShape& shape, int32_t x, int32_t y,
                                                                        ViewBlock* out) {
    static_assert(sizeof(ViewBlock) == 16, "a block is four words: across, down and the two words of its terms");
    const __mmask16 down = lanes.down;
    const __m512i v = _mm512_add_epi32(lanes.offset, _mm512_mask_set1_epi32(_mm512_set1_epi32(x), down, y));
    // The offsets that lie in their axis's window are exactly those whose
    // span covers a view pixel.
    __mmask16 shown = lanes.used;
    shown = _mm512_mask_cmpge_epi32_mask(shown, v,
                                         _mm512_mask_set1_epi32(_mm512_set1_epi32(shape.lowX), down, shape.lowY));
    shown = _mm512_mask_cmple_epi32_mask(shown, v,
                                         _mm512_mask_set1_epi32(_mm512_set1_epi32(shape.highX), down, shape.highY));

    // Each span's first and end pixel clipped to the view, as one word
    // (first in the low half); the end is min(start, 256 - size) + size,
    // which cannot overflow.
    const __m512i start = _mm512_add_epi32(
        divideLanes(v, _mm512_set1_epi64(shape.multiplier), _mm_cvtsi32_si128(static_cast<int>(shape.shift))),
        _mm512_set1_epi32(kCentre));
    const __m512i size = _mm512_mask_set1_epi32(_mm512_set1_epi32(shape.width), down, shape.height);
    const __m512i first = _mm512_maskz_max_epi32(kAllWords, start, _mm512_setzero_si512());
    const __m512i end = _mm512_add_epi32(
        _mm512_maskz_min_epi32(kAllWords, start, _mm512_sub_epi32(_mm512_set1_epi32(kViewSize), size)), size);
    const __m512i words = _mm512_maskz_or_epi32(shown, first, _mm512_maskz_slli_epi32(kAllWords, end, 16));

    // Every copy's pair of words, in drawing order, eight to a register.
    long long termWords;
    memcpy(&termWords, &shape.terms, sizeof termWords);
    const __m512i terms = _mm512_set1_epi64(termWords);
    __mmask8 shownFirst, shownSecond;
    const __m512i pairsFirst = shownPairs(_mm512_maskz_permutexvar_epi32(kAllWords, lanes.pairsFirst, words),
                                          static_cast<__mmask8>(lanes.usedCopies), shownFirst);
    storeBlocks(pairsFirst, terms, out);
    int32_t n = __builtin_popcount(shownFirst);
    if (lanes.twoHalves) {
        const __m512i pairsSecond = shownPairs(_mm512_maskz_permutexvar_epi32(kAllWords, lanes.pairsSecond, words),
                                               static_cast<__mmask8>(lanes.usedCopies >> 8), shownSecond);
        storeBlocks(pairsSecond, terms, out + n);
        n += __builtin_popcount(shownSecond);
    }
    return n;
}

}  // namespace

bool hasLaneProjection() { return hasWidestBlend(); }

VANTREL_WIDEST int32_t projectCopiesWidest(const CopyLanes& lanes, const LaneShape& shape, int32_t x, int32_t y,
                                           ViewBlock* out) {
    return projectItem(LaneRegisters::of(lanes), shape, x, y, out);
}

VANTREL_WIDEST int32_t projectItemsWidest(const CopyLanes& lanes, const LaneItem* items, int32_t count,
                                          ViewBlock* out) {
    // The lanes stay in registers from item to item, and no call
    // separates them, so one item's work overlaps the next one's.
    const LaneRegisters registers = LaneRegisters::of(lanes);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += projectItem(registers, *items[i].shape, items[i].x, items[i].y, out + n);
    return n;
}

#else

// Builds without the AVX-512 kernels never call it; this plain form keeps
// it exact all the same.
namespace {

// The clipped span of an offset in its window, or false.
bool laneSpan(int32_t v, int32_t low, int32_t high, int32_t size, const LaneShape& shape, int16_t& first,
              int16_t& end) {
    if (v < low || v > high) return false;
    const int32_t start = DepthDivider::divideBy(v, shape.multiplier, shape.shift) + kCentre;
    first = static_cast<int16_t>(start < 0 ? 0 : start);
    end = static_cast<int16_t>((start < kViewSize - size ? start : kViewSize - size) + size);
    return true;
}

}  // namespace

bool hasLaneProjection() { return true; }

int32_t projectCopiesWidest(const CopyLanes& lanes, const LaneShape& shape, int32_t x, int32_t y, ViewBlock* out) {
    int32_t n = 0;
    for (int32_t c = 0; c < lanes.copies; ++c) {
        const int32_t vx = static_cast<int32_t>(static_cast<uint32_t>(lanes.offset[lanes.pairs[2 * c]]) +
                                                static_cast<uint32_t>(x));
        const int32_t vy = static_cast<int32_t>(static_cast<uint32_t>(lanes.offset[lanes.pairs[2 * c + 1]]) +
                                                static_cast<uint32_t>(y));
        ViewBlock& b = out[n];
        if (!laneSpan(vx, shape.lowX, shape.highX, shape.width, shape, b.x0, b.x1)) continue;
        if (!laneSpan(vy, shape.lowY, shape.highY, shape.height, shape, b.y0, b.y1)) continue;
        b.terms = shape.terms;
        ++n;
    }
    return n;
}

int32_t projectItemsWidest(const CopyLanes& lanes, const LaneItem* items, int32_t count, ViewBlock* out) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += projectCopiesWidest(lanes, *items[i].shape, items[i].x, items[i].y, out + n);
    return n;
}

#endif

}  // namespace Vantrel
