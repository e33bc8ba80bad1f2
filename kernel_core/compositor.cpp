/*
 * Flattens a framebuffer and the windows above it into one picture of three bytes per pixel: red,
 * green, blue. compose first converts the whole framebuffer, then lays the windows over it in
 * array order, so a later window covers an earlier one. No state is kept between calls; the
 * caller's rgb buffer must hold width * height * 3 bytes.
 */
#include "kernel_core/compositor.h"

namespace tarn {
namespace core {

namespace {

// The top bits are repeated in the low ones so that full intensity stays full: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
inline uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline uint8_t expand3(uint32_t v) { return static_cast<uint8_t>((v << 5) | (v << 2) | (v >> 1)); }

inline long long maxOf(long long a, long long b) { return a > b ? a : b; }
inline long long minOf(long long a, long long b) { return a < b ? a : b; }

}  // namespace

// Clips the window to the picture before touching a pixel. With x = -10 and width 50, columns 0 to
// 39 are drawn, starting from the window's pixel 10.
void drawWindow(const WindowImage& w, int width, int height, uint8_t* rgb) {
    if (w.pixels == nullptr || w.width <= 0 || w.height <= 0) return;
    const long long x0 = maxOf(0, w.x);
    const long long y0 = maxOf(0, w.y);
    // Widened before adding, since x + width could overflow an int.
    const long long x1 = minOf(width, static_cast<long long>(w.x) + w.width);
    const long long y1 = minOf(height, static_cast<long long>(w.y) + w.height);
    for (long long y = y0; y < y1; ++y) {
        const uint32_t* src = w.pixels + static_cast<size_t>(y - w.y) * static_cast<size_t>(w.width) +
                              static_cast<size_t>(x0 - w.x);
        uint8_t* dst = rgb + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 3;
        for (long long x = x0; x < x1; ++x, ++src, dst += 3) {
            const uint32_t p = *src;
            const uint32_t a = p >> 24;
            // Alpha 0 keeps what is below and 255 replaces it; values between mix with the bytes
            // already in rgb.
            if (a == 0) continue;
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a == 255) {
                dst[0] = static_cast<uint8_t>(r);
                dst[1] = static_cast<uint8_t>(g);
                dst[2] = static_cast<uint8_t>(b);
            } else {
                dst[0] = blendChannel(r, dst[0], a);
                dst[1] = blendChannel(g, dst[1], a);
                dst[2] = blendChannel(b, dst[2], a);
            }
        }
    }
}

// 0 marks a depth that cannot be read; compose then paints the background black.
int bytesPerPixel(int bpp) {
    switch (bpp) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

uint32_t framebufferPixel(const uint8_t* p, int bpp) {
    uint32_t r = 0, g = 0, b = 0;
    switch (bpp) {
    case 8:
        r = expand3(p[0] >> 5);
        g = expand3((p[0] >> 2) & 7);
        // Two bits scale evenly to a byte: 3 * 0x55 = 255.
        b = (p[0] & 3) * 0x55u;
        break;
    case 15: {
        // Low byte first; the top bit is ignored at this depth.
        const uint32_t v = p[0] | (p[1] << 8);
        r = expand5((v >> 10) & 0x1F);
        g = expand5((v >> 5) & 0x1F);
        b = expand5(v & 0x1F);
        break;
    }
    case 16: {
        const uint32_t v = p[0] | (p[1] << 8);
        r = expand5((v >> 11) & 0x1F);
        g = expand6((v >> 5) & 0x3F);
        b = expand5(v & 0x1F);
        break;
    }
    case 24:
    case 32:
        b = p[0];
        g = p[1];
        r = p[2];
        break;
    default: break;
    }
    return (r << 16) | (g << 8) | b;
}

// A negative size counts as 0. Framebuffer rows are read back to back, with no padding between
// them.
void compose(const FramebufferImage& fb, const WindowImage* windows, size_t count, uint8_t* rgb) {
    const int width = fb.width > 0 ? fb.width : 0, height = fb.height > 0 ? fb.height : 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int bytes = bytesPerPixel(fb.bpp);
    uint8_t* dst = rgb;
    if (fb.pixels == nullptr || bytes == 0) {
        for (size_t i = 0; i < pixels * 3; ++i) dst[i] = 0;
    } else if (bytes == 4) {
        // Gives the same result as framebufferPixel at 32 bits, without choosing the depth again
        // for each pixel.
        const uint8_t* src = fb.pixels;
        for (size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    } else {
        const uint8_t* src = fb.pixels;
        for (size_t i = 0; i < pixels; ++i, src += bytes, dst += 3) {
            const uint32_t c = framebufferPixel(src, fb.bpp);
            dst[0] = static_cast<uint8_t>(c >> 16);
            dst[1] = static_cast<uint8_t>(c >> 8);
            dst[2] = static_cast<uint8_t>(c);
        }
    }
    for (size_t i = 0; i < count; ++i) drawWindow(windows[i], width, height, rgb);
}

}  // namespace core
}  // namespace tarn
