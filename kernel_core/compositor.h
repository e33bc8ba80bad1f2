// Composes the screen: the framebuffer at any depth with the visible windows'
// front images on top, in stacking order, into 8-bit RGB in a buffer the
// caller gives. The hosted machine's screendump and browser display and the
// PC's screen all use it, so they show the same pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarn {
namespace core {

struct FramebufferImage {
    const uint8_t* pixels;  // width * height pixels at bpp, rows packed; may be null (black)
    int width;
    int height;
    int bpp;  // 8 (3-3-2), 15 (5-5-5), 16 (5-6-5), 24 (B G R), 32 (B G R x)
};

struct WindowImage {
    int x;  // outer frame's top-left corner on the screen; may be off screen
    int y;
    int width;  // outer size in pixels
    int height;
    const uint32_t* pixels;  // 0xAARRGGBB, width * height, alpha-blended
};

// One channel of a window's pixel at alpha a (0..255) over the screen's.
inline uint8_t blendChannel(uint32_t window, uint32_t screen, uint32_t a) {
    return static_cast<uint8_t>((window * a + screen * (255 - a) + 127) / 255);
}

// A window's pixel (0xAARRGGBB) over a screen colour (0xRRGGBB): the colour
// the screen shows, by the rule compose() uses.
inline uint32_t blendPixel(uint32_t under, uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 0) return under & 0xFFFFFF;
    if (a == 255) return argb & 0xFFFFFF;
    return (static_cast<uint32_t>(blendChannel((argb >> 16) & 0xFF, (under >> 16) & 0xFF, a)) << 16) |
           (static_cast<uint32_t>(blendChannel((argb >> 8) & 0xFF, (under >> 8) & 0xFF, a)) << 8) |
           blendChannel(argb & 0xFF, under & 0xFF, a);
}

// Bytes per pixel of a framebuffer depth (0 for an unknown depth).
int bytesPerPixel(int bpp);

// 0xRRGGBB of one framebuffer pixel.
uint32_t framebufferPixel(const uint8_t* p, int bpp);

// Stores 0xRRGGBB at p as one pixel of the depth, keeping each component's
// top bits: 8 bpp 3-3-2, 15 5-5-5, 16 5-6-5 (little-endian), 24 B G R,
// 32 B G R 0. An unknown depth stores nothing. Programs draw with it
// (Screen) and the PC kernel composes with it, so both write the same bytes.
inline void storeFramebufferPixel(uint8_t* p, int bpp, uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF;
    const uint32_t g = (rgb >> 8) & 0xFF;
    const uint32_t b = rgb & 0xFF;
    switch (bpp) {
    case 8: p[0] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6)); break;
    case 15:
    case 16: {
        const uint32_t v = bpp == 15 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                     : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 32: p[3] = 0; [[fallthrough]];
    case 24:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
    default: break;
    }
}

// Writes fb.width * fb.height * 3 bytes (R, G, B) into rgb. windows run from
// the bottom of the stack to the top.
void compose(const FramebufferImage& fb, const WindowImage* windows, size_t count, uint8_t* rgb);

// Blends one window over rgb (width * height * 3 bytes), clipped to it.
void drawWindow(const WindowImage& w, int width, int height, uint8_t* rgb);

}  // namespace core
}  // namespace tarn
