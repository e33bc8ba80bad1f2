// A renderer written straight from the per-pixel rule, with plain loops,
// to check the engine's renderer against byte for byte.
#pragma once

#include <stdint.h>

#include <vector>

namespace VantrelReference {

using View = std::vector<uint8_t>;  // 256 x 256 x 4 bytes

View whiteView();

// One rectangle, clipped pixel by pixel.
void blendRect(View& view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep);

// Clears the view and draws the engine's current board and settings.
void renderView(View& view);

}  // namespace VantrelReference
