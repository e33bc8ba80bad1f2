// Finds what changed between two composed screens (RGB, 3 bytes a pixel,
// rows top to bottom) as a few rectangles on a grid of square tiles.
#pragma once

#include <stdint.h>

#include <vector>

#include "machine/display/screen_rect.h"

namespace tarn::display {

class ScreenDiffer {
public:
    explicit ScreenDiffer(int tile = 16) : tile_(tile) {}

    // The changed tiles, joined into runs along each band of tile rows and
    // runs of the same columns down the bands. Empty when nothing changed.
    std::vector<ScreenRect> diff(const uint8_t* before, const uint8_t* after, int width, int height) const;

private:
    int tile_;
};

}  // namespace tarn::display
