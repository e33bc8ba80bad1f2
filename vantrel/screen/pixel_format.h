// View pixels (blue, green, red, fourth byte) in a screen's format.
//
// bytesPerPixel 2 gives 5-6-5 little-endian words, red in the top bits;
// any other value writes blue, green and red to the first three bytes of
// each screen pixel and leaves the rest of the pixel alone. Nothing past
// the `count` screen pixels is written.
#pragma once

#include <stdint.h>

namespace Vantrel {

// Converts `count` (0 to 256) pixels of one view row, with the fastest
// kernel the build and the processor have.
void convertViewRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel);

// The SSE2 kernels (plain loops in builds without SSE2), used where the
// processor lacks the AVX-512 ones.
void convertViewRowVector(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel);

// The plain loops alone: what builds without SSE2 (the PC's) run.
void convertViewRowPlain(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel);

// The same view row converted once and written to `rows` screen rows,
// `pitch` bytes apart.
void convertViewRowRepeated(const uint8_t* src, uint8_t* dst, int64_t pitch, int32_t rows, int32_t count,
                            int32_t bytesPerPixel);
void convertViewRowRepeatedVector(const uint8_t* src, uint8_t* dst, int64_t pitch, int32_t rows, int32_t count,
                                  int32_t bytesPerPixel);

}  // namespace Vantrel
