// The plain kernels: byte by byte, for processors without the vector sets
// and for keep = 65536, which the vector kernels' 16-bit lanes cannot hold.
#include <string.h>

#include "vantrel/engine/blend_kernel_sets.h"

namespace Vantrel {

namespace {

// The product is at most 255 * 65536, so it fits in 32 bits. The shift rounds down: p = 201 with
// keep = 32768 gives 100, then term is added. A sum above 255 wraps rather than saturates.
uint8_t blendByte(uint32_t p, uint32_t keep, uint8_t term) { return static_cast<uint8_t>(((p * keep) >> 16) + term); }

void blendViewBlocksPlain(uint8_t* rows, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                          int32_t bottom) {
    for (int32_t k = 0; k < count; ++k) blendViewBlockPortable(rows, blocks[order[k]], top, bottom);
}

void blendRunPlain(uint8_t* first, int32_t count, const BlendTerms& terms) {
    blendBlockPortable(first, count, 1, 0, terms);
}

// Only x0 and x1 are looked at, so the caller must list just the blocks that cover this row. Each
// blend reads what the one before it left, so the order matters.
void blendRowSpansPlain(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const ViewBlock& b = blocks[order[k]];
        blendBlockPortable(row + 4 * b.x0, b.x1 - b.x0, 1, 0, b.terms);
    }
}

void spreadViewRowPlain(uint8_t* first, const uint8_t* row, int32_t rows) {
    // memcpy allows no overlap, so row must lie outside the rows written.
    for (int32_t r = 0; r < rows; ++r, first += kViewRowBytes) memcpy(first, row, kViewRowBytes);
}

// memset: on the PC's SSE2 and plain sets quicker than copying a white row
// (measured with vantrel_pc_frames_bench).
void clearViewRowsPlain(uint8_t* first, int32_t rows) {
    memset(first, 0xFF, static_cast<size_t>(rows) * kViewRowBytes);
}

}  // namespace

// The fourth byte of each pixel stays as it was.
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

void blendViewBlockPortable(uint8_t* rows, const ViewBlock& b, int32_t top, int32_t bottom) {
    const BlockRows span = BlockRows::of(b, top, bottom);
    // A block with no row in the range draws nothing. span.first counts from the row at `rows`.
    if (span.count <= 0) return;
    blendBlockPortable(rows + span.first * kViewRowBytes + 4 * b.x0, b.x1 - b.x0, span.count, kViewRowBytes, b.terms);
}

// Null marks the slot where the AVX-512 set has its in-place row composer.
const BlendKernels kPortableBlendKernels = {
    "plain", blendBlockPortable, blendRunPlain, blendViewBlocksPlain, blendRowSpansPlain, nullptr, spreadViewRowPlain,
    clearViewRowsPlain,
};

}  // namespace Vantrel
