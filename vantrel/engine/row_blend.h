// Blending runs of view pixels towards a colour: each of the three
// colour bytes p becomes ((p * keep) >> 16) + term, the fourth byte stays.
#pragma once

#include <stdint.h>

namespace Vantrel {

// The colour terms of one rectangle, computed once: (channel * (65536 - keep)) >> 16.
struct BlendTerms {
    uint32_t keep;
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

BlendTerms makeBlendTerms(uint32_t color, uint32_t keep);

// Blends `rows` runs of `count` pixels, the first starting at `first` and
// each next one `stride` bytes further. Uses the fastest kernel the build
// and the processor have; touches nothing outside the runs.
void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);

// Blends one run of `count` pixels whose fourth bytes are all 0xFF, in a
// buffer with at least kRunPadBytes to spare after the run: the kernel may
// load up to seven pixels past the run and store them back unchanged. For
// scratch rows, where this saves the narrow loads and stores of the run's
// end.
constexpr int32_t kRunPadBytes = 28;
void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms);

// A rectangle of view pixels to blend, columns x0 to x1 - 1 and rows y0
// to y1 - 1 (0 <= x0 < x1 <= 256, 0 <= y0 < y1 <= 256), with its terms.
struct ViewBlock {
    int16_t x0, x1, y0, y1;
    BlendTerms terms;
};

constexpr int32_t kViewRowBytes = 256 * 4;

// Blends the blocks blocks[order[0]], ..., blocks[order[count - 1]], in
// that order, into rows top to bottom - 1 of a view of 256 x 256 pixels
// (rows kViewRowBytes apart), each block only in those rows; `rows` points
// at view row top (the view itself when top is 0). Every fourth byte of
// those rows must be 0xFF. A kernel may load other pixels of a row it blends and
// store them back unchanged, and touches no other row: a narrow block then
// takes one masked step per row, with no loop over its pixels.
void blendViewBlocks(uint8_t* rows, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                     int32_t bottom);

// Blends into one row, in list order, the columns x0 to x1 - 1 of the
// blocks blocks[order[0]], ..., blocks[order[count - 1]]. The row's fourth
// bytes must be 0xFF and it must have kRunPadBytes to spare after its
// 256 pixels, as for blendRunPadded. Uses the fastest kernel the build and
// the processor have; blendRowSpansVector is the SSE2 (or plain) one.
void blendRowSpans(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);
void blendRowSpansVector(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);

// Clears one row of 256 pixels to white (every byte 0xFF) and blends into
// it, in list order, the columns x0 to x1 - 1 of the blocks
// blocks[order[0]], ..., blocks[order[count - 1]], touching nothing
// outside the row: it may be a view row. Returns false, having done
// nothing, where the build or the processor lacks the AVX-512 kernels;
// the caller then draws the row in a padded scratch row instead.
bool composeRowInPlace(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);

// Copies one row of 256 pixels to `rows` view rows from `first` on. Uses
// the widest stores the processor has; spreadViewRowVector is the SSE2 (or
// plain) one.
void spreadViewRow(uint8_t* first, const uint8_t* row, int32_t rows);
void spreadViewRowVector(uint8_t* first, const uint8_t* row, int32_t rows);

// The kernels of blendViewBlocks: AVX-512 (where hasWidestBlend() is
// true), AVX2 (where hasWideBlend() is true), SSE2 (where hasVectorBlend()
// is true) and plain; each hands what it cannot do to the next.
void blendViewBlocksWidest(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom);
void blendViewBlocksWide(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                         int32_t bottom);
void blendViewBlocksVector(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                           int32_t top, int32_t bottom);
void blendViewBlocksPortable(uint8_t* view, const ViewBlock* blocks, const uint16_t* order, int32_t count,
                             int32_t top, int32_t bottom);

// The plain kernel, used where no vector kernel applies.
void blendBlockPortable(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);

// True when this build has the SSE2 kernel.
bool hasVectorBlend();

// The SSE2 kernel (for keep <= 65535; larger weights go to the plain
// kernel, as they do in builds without SSE2).
void blendBlockVector(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);

// True when this build has the AVX2 kernels and the processor runs them;
// blendBlock and blendRunPadded then use them.
bool hasWideBlend();

// True when this build has the AVX-512 kernels (foundation, byte and word
// instructions, and their 128- and 256-bit forms) and the processor and
// the system run them; blendViewBlocks, blendRowSpans and spreadViewRow
// then use them.
bool hasWidestBlend();

// The AVX2 kernels, eight pixels a step (the SSE2 or plain ones where
// hasWideBlend() is false).
void blendBlockWide(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);
void blendRunPaddedWide(uint8_t* first, int32_t count, const BlendTerms& terms);

// The SSE2 kernel of blendRunPadded (the plain one in builds without SSE2).
void blendRunPaddedVector(uint8_t* first, int32_t count, const BlendTerms& terms);

}  // namespace Vantrel
