#include "vantrel/screen/view_blitter.h"

#include "vantrel/engine/frame_renderer.h"

namespace Vantrel {

namespace {

void convertRow16(const uint8_t* src, uint8_t* dst, int32_t count) {
    for (int32_t c = 0; c < count; ++c, src += 4, dst += 2) {
        const uint32_t blue = src[0], green = src[1], red = src[2];
        const uint32_t word = ((red << 8) & 0xF800) | ((green << 3) & 0x07E0) | (blue >> 3);
        dst[0] = static_cast<uint8_t>(word);
        dst[1] = static_cast<uint8_t>(word >> 8);
    }
}

void copyRow3(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    for (int32_t c = 0; c < count; ++c, src += 4, dst += bytesPerPixel) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

}  // namespace

void blitView(const uint8_t* view, uint8_t* framebuffer, int32_t screenWidth, int32_t screenHeight,
              int32_t bytesPerPixel) {
    if (view == nullptr || framebuffer == nullptr || bytesPerPixel < 2) return;
    const int32_t columns = screenWidth < VIEW_SIZE ? screenWidth : VIEW_SIZE;
    const int32_t rows = screenHeight < VIEW_SIZE ? screenHeight : VIEW_SIZE;
    const int64_t pitch = static_cast<int64_t>(screenWidth) * bytesPerPixel;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = view + r * VIEW_SIZE * 4;
        uint8_t* dst = framebuffer + r * pitch;
        // The format is chosen once per row.
        if (bytesPerPixel == 2)
            convertRow16(src, dst, columns);
        else
            copyRow3(src, dst, columns, bytesPerPixel);
    }
}

}  // namespace Vantrel
