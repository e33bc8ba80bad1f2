// Copies the 256 x 256 Vantrel view to the top-left corner of a linear
// framebuffer, converting each pixel to the screen's format.
#pragma once

#include <stdint.h>

namespace Vantrel {

// bytesPerPixel 2 gives 5-6-5 words (red in the top bits); any other value
// copies blue, green and red to the first three bytes of each screen pixel
// and leaves the rest of the pixel alone. The row pitch is
// screenWidth * bytesPerPixel. A screen smaller than the view gets only the
// part of the view that fits.
void blitView(const uint8_t* view, uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight,
              int32_t bytesPerPixel);

}  // namespace Vantrel
