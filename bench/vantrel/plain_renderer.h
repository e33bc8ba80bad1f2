// The renderer as a reader would write it from the rule, with nothing made
// faster and nothing made slower: the colour terms once per rectangle,
// 32-bit indices, the three channels in turn. The benchmark's yardstick.
#pragma once

#include <stdint.h>

namespace VantrelPlain {

// Blends a w x h rectangle at (x, y) into a 256 x 256 view of 4-byte
// pixels, clipped to it; keep is the old pixel's weight in 65536ths.
void blendRect(uint8_t* view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep);

// Clears the view and draws the engine's current board and settings.
void renderView(uint8_t* view);

}  // namespace VantrelPlain
