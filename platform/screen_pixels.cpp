// The drawing half of Screen, shared by every implementation of the
// platform: it writes the mapped framebuffer memory directly.
#include <string.h>

#include "kernel_core/compositor.h"
#include "platform/screen.h"

namespace TarnAPI {

void Screen::putPixel16(int x, int y, uint32_t colour) {
    if (vram_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const int bytes = (bpp_ + 7) / 8;
    tarn::core::storeFramebufferPixel(vram_ + (static_cast<size_t>(y) * width_ + x) * bytes, bpp_, colour);
}

void Screen::fillRect16(int x, int y, int w, int h, uint32_t colour) {
    if (vram_ == nullptr) return;
    int x0 = x < 0 ? 0 : x;
    int y0 = y < 0 ? 0 : y;
    // 64-bit ends so that huge sizes cannot overflow.
    long long x1 = static_cast<long long>(x) + w;
    long long y1 = static_cast<long long>(y) + h;
    if (x1 > width_) x1 = width_;
    if (y1 > height_) y1 = height_;
    if (x0 >= x1 || y0 >= y1) return;
    const int bytes = (bpp_ + 7) / 8;
    uint8_t pixel[4] = {0, 0, 0, 0};
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = vram_ + (static_cast<size_t>(row) * width_ + x0) * bytes;
        if (bytes == 4) {
            // Whole little-endian words (B, G, R, 0): a plain word fill that
            // the compiler turns into wide stores.
            const uint32_t value = colour & 0xFFFFFFu;
            for (long long col = x0; col < x1; ++col, p += 4) memcpy(p, &value, 4);
            continue;
        }
        tarn::core::storeFramebufferPixel(pixel, bpp_, colour);
        for (long long col = x0; col < x1; ++col, p += bytes) memcpy(p, pixel, static_cast<size_t>(bytes));
    }
}

}  // namespace TarnAPI
