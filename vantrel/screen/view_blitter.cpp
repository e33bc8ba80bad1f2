/*
 * Clips a complete view to the screen once, then converts it row by row from the top.
 */
#include "vantrel/screen/view_blitter.h"

#include "vantrel/engine/frame_renderer.h"
#include "vantrel/screen/pixel_format.h"

namespace Vantrel {

void blitView(const uint8_t* view, uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight,
              int32_t bytesPerPixel) {
    if (view == nullptr || framebuffer == nullptr || bytesPerPixel < 2) return;
    const int32_t columns = screenWidth < VIEW_SIZE ? screenWidth : VIEW_SIZE;
    const int32_t rows = screenHeight < VIEW_SIZE ? screenHeight : VIEW_SIZE;
    // Widened before the multiply, so r * pitch is 64-bit too; 800 pixels of 4 bytes step 3200
    // bytes, though 256 columns are written.
    const int64_t pitch = static_cast<int64_t>(screenWidth) * bytesPerPixel;
    // The format is chosen once per row; each row is converted whole.
    for (int32_t r = 0; r < rows; ++r)
        convertViewRow(view + r * VIEW_SIZE * 4, framebuffer + r * pitch, columns, bytesPerPixel);
}

}  // namespace Vantrel
