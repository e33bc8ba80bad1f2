/*
 * Clips each run of finished view rows against limits fixed in the constructor, then converts the
 * rows left straight to their screen addresses.
 */
#include "vantrel/screen/screen_rows.h"

#include "vantrel/engine/frame_renderer.h"
#include "vantrel/screen/pixel_format.h"

namespace Vantrel {

ScreenRows::ScreenRows(uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight, int32_t bytesPerPixel)
    : framebuffer_(bytesPerPixel >= 2 ? framebuffer : nullptr),
      pitch_(static_cast<int64_t>(screenWidth) * bytesPerPixel),
      columns_(screenWidth < VIEW_SIZE ? screenWidth : VIEW_SIZE),
      rows_(screenHeight < VIEW_SIZE ? screenHeight : VIEW_SIZE),
      bytesPerPixel_(bytesPerPixel) {}

// A null framebuffer, stored for depths below two bytes, ends here as zero rows, so neither caller
// forms a screen address from it.
int32_t ScreenRows::visibleRows(int32_t top, int32_t count) const {
    if (framebuffer_ == nullptr || columns_ <= 0 || top >= rows_) return 0;
    // With rows_ at 200, a run of 16 from row 192 gives 8.
    return top + count <= rows_ ? count : rows_ - top;
}

void ScreenRows::takeRows(int32_t top, int32_t count, const uint8_t* rows) {
    const int32_t n = visibleRows(top, count);
    for (int32_t r = 0; r < n; ++r)
        convertViewRow(rows + r * VIEW_SIZE * 4, screenRow(top + r), columns_, bytesPerPixel_);
}

void ScreenRows::takeRepeatedRow(int32_t top, int32_t count, const uint8_t* row) {
    const int32_t n = visibleRows(top, count);
    if (n > 0) convertViewRowRepeated(row, screenRow(top), pitch_, n, columns_, bytesPerPixel_);
}

}  // namespace Vantrel
