// Blending runs of view pixels towards a colour: each of the three
// colour bytes p becomes ((p * keep) >> 16) + term, the fourth byte stays.
//
// The kernels come in sets, one per instruction set (plain, SSE2, AVX2,
// AVX-512), each in a file of its own; the widest set the build has and the
// processor runs is chosen once, at the first call, and the functions below
// go through it.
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

// A rectangle of view pixels to blend, columns x0 to x1 - 1 and rows y0
// to y1 - 1 (0 <= x0 < x1 <= 256, 0 <= y0 < y1 <= 256), with its terms.
struct ViewBlock {
    int16_t x0, x1, y0, y1;
    BlendTerms terms;
};

constexpr int32_t kViewRowBytes = 256 * 4;

// Room a padded run needs after its last pixel: a kernel may load up to
// seven pixels past the run and store them back unchanged.
constexpr int32_t kRunPadBytes = 28;

// One set of kernels. Every entry of a chosen set is filled, except
// composeRowInPlace, which only the AVX-512 set has.
struct BlendKernels {
    const char* name;

    // Blends `rows` runs of `count` pixels, the first starting at `first`
    // and each next one `stride` bytes further; touches nothing outside
    // the runs. Any fourth bytes, any keep from 0 to 65536.
    void (*blendBlock)(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);

    // Blends one run of `count` pixels whose fourth bytes are all 0xFF, in
    // a buffer with kRunPadBytes to spare after the run. For scratch rows,
    // where this saves the narrow loads and stores of the run's end.
    void (*blendRunPadded)(uint8_t* first, int32_t count, const BlendTerms& terms);

    // Blends the blocks blocks[order[0]], ..., blocks[order[count - 1]], in
    // that order, into rows top to bottom - 1 of a view of 256 x 256
    // pixels (rows kViewRowBytes apart), each block only in those rows;
    // `rows` points at view row top. Every fourth byte of those rows must
    // be 0xFF. A kernel may load other pixels of a row it blends and store
    // them back unchanged, and touches no other row.
    void (*blendViewBlocks)(uint8_t* rows, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                            int32_t bottom);

    // Blends into one row, in list order, the columns x0 to x1 - 1 of the
    // listed blocks. The row's fourth bytes must be 0xFF and it must have
    // kRunPadBytes to spare after its 256 pixels.
    void (*blendRowSpans)(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);

    // Clears one row of 256 pixels to white and blends into it, in list
    // order, the columns of the listed blocks, touching nothing outside
    // the row (it may be a view row). Null where the set has no such
    // kernel; the caller then draws in a padded scratch row.
    void (*composeRowInPlace)(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);

    // Copies one row of 256 pixels to `rows` view rows from `first` on.
    void (*spreadViewRow)(uint8_t* first, const uint8_t* row, int32_t rows);

    // Sets `rows` view rows from `first` on to white (every byte 0xFF),
    // the quickest way the set has for a whole view.
    void (*clearViewRows)(uint8_t* first, int32_t rows);
};

// The set in use: the widest the build has and the processor runs.
const BlendKernels& blendKernels();

// Every set the build has and the processor runs, each complete (entries
// a set lacks come from the narrower sets), from the plain one (index 0)
// to the one in use (the last). For tests and benchmarks.
int32_t blendKernelSetCount();
const BlendKernels& blendKernelSet(int32_t index);

// Puts set `index` of those in use from now on, for benchmarks that time
// the sets against each other; an index outside them is ignored.
void useBlendKernelSet(int32_t index);

// The set in use, by name.
void blendBlock(uint8_t* first, int32_t count, int32_t rows, int32_t stride, const BlendTerms& terms);
void blendRunPadded(uint8_t* first, int32_t count, const BlendTerms& terms);
void blendViewBlocks(uint8_t* rows, const ViewBlock* blocks, const uint16_t* order, int32_t count, int32_t top,
                     int32_t bottom);
void blendRowSpans(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);
// False, having done nothing, where the set in use has no such kernel.
bool composeRowInPlace(uint8_t* row, const ViewBlock* blocks, const uint16_t* order, int32_t count);
void spreadViewRow(uint8_t* first, const uint8_t* row, int32_t rows);
void clearViewRows(uint8_t* first, int32_t rows);

// True when the processor and the system run the AVX-512 set, which other
// wide paths of the engine then use.
bool hasWidestBlend();

}  // namespace Vantrel
