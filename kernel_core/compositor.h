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

// Bytes per pixel of a framebuffer depth (0 for an unknown depth).
int bytesPerPixel(int bpp);

// 0xRRGGBB of one framebuffer pixel.
uint32_t framebufferPixel(const uint8_t* p, int bpp);

// Writes fb.width * fb.height * 3 bytes (R, G, B) into rgb. windows run from
// the bottom of the stack to the top.
void compose(const FramebufferImage& fb, const WindowImage* windows, size_t count, uint8_t* rgb);

// Blends one window over rgb (width * height * 3 bytes), clipped to it.
void drawWindow(const WindowImage& w, int width, int height, uint8_t* rgb);

}  // namespace core
}  // namespace tarn
