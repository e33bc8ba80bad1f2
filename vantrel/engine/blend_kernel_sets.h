// What the kernel files share: the sets each one defines, the plain
// kernels the others fall back to, and small helpers. The helpers have
// internal linkage, so that a file built for a wider instruction set never
// lends its copy of one to a file built for a narrower set.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vantrel/engine/row_blend.h"

namespace Vantrel {

// The set of each file. A set leaves null what it does no better than the
// narrower sets; only the plain set is complete. The SSE2 set exists in
// builds with VANTREL_SSE2_KERNELS, the AVX2 and AVX-512 sets in builds
// with VANTREL_WIDE_KERNELS.
extern const BlendKernels kPortableBlendKernels;
extern const BlendKernels kSse2BlendKernels;
extern const BlendKernels kAvx2BlendKernels;
extern const BlendKernels kAvx512BlendKernels;

// The plain kernels; the vector ones hand them keep = 65536, which their
// 16-bit lanes cannot hold.
void blendBlockPortable(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);
void blendViewBlockPortable(uint8_t* rows, const ViewBlock& block, int32_t top, int32_t bottom);

namespace {

constexpr uint32_t kFullKeep = 65536;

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

// The colour terms as the bytes of one pixel word, fourth byte 0: the
// three bytes lie in that order in the terms, so one load of four bytes
// (the fourth is the terms' padding) and a mask give it.
static_assert(offsetof(BlendTerms, green) == offsetof(BlendTerms, blue) + 1 &&
                  offsetof(BlendTerms, red) == offsetof(BlendTerms, blue) + 2 &&
                  offsetof(BlendTerms, blue) + 4 <= sizeof(BlendTerms),
              "the colour terms are three bytes in pixel order with room for a fourth");
inline uint32_t termWord(const BlendTerms& terms) {
    uint32_t word;
    memcpy(&word, reinterpret_cast<const uint8_t*>(&terms) + offsetof(BlendTerms, blue), sizeof word);
    return word & 0x00FFFFFFu;
}

// keep in the three colour lanes of a pixel's 16-bit lanes, 0 in the fourth.
inline uint64_t keepLanes(const BlendTerms& terms) { return (terms.keep & 0xFFFFu) * 0x0000000100010001ull; }

// Lane masks for a group of up to eight pixels: entry n selects the first
// n pixels.
struct FirstPixelMasks {
    alignas(32) uint32_t lanes[9][8];
    constexpr FirstPixelMasks() : lanes() {
        for (int n = 0; n <= 8; ++n)
            for (int i = 0; i < 8; ++i) lanes[n][i] = i < n ? 0xFFFFFFFFu : 0u;
    }
};
constexpr FirstPixelMasks kFirstPixels;

}  // namespace

}  // namespace Vantrel
