// The drawing half of Screen, shared by every implementation of the
// platform: it writes the mapped framebuffer memory directly.
#include <string.h>

#include "platform/screen.h"

namespace TarnAPI {

void storePixel(uint8_t* p, int bpp, uint32_t colour) {
    const uint32_t r = (colour >> 16) & 0xFF;
    const uint32_t g = (colour >> 8) & 0xFF;
    const uint32_t b = colour & 0xFF;
    switch (bpp) {
    case 8: p[0] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6)); break;
    case 15: {
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        memcpy(p, &v, 2);
        break;
    }
    case 16: {
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        memcpy(p, &v, 2);
        break;
    }
    case 24:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
    case 32: {
        const uint32_t v = colour & 0xFFFFFFu;
        memcpy(p, &v, 4);
        break;
    }
    default: break;
    }
}

void Screen::putPixel16(int x, int y, uint32_t colour) {
    if (vram_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const int bytes = (bpp_ + 7) / 8;
    storePixel(vram_ + (static_cast<size_t>(y) * width_ + x) * bytes, bpp_, colour);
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
        storePixel(pixel, bpp_, colour);
        for (long long col = x0; col < x1; ++col, p += bytes) memcpy(p, pixel, static_cast<size_t>(bytes));
    }
}

}  // namespace TarnAPI
