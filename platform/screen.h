// The linear framebuffer, held for the lifetime of a Screen object.
#pragma once

#include <stdint.h>

namespace TarnAPI {

class Screen {
public:
    Screen();   // opens (maps) the framebuffer
    ~Screen();  // releases it

    // colour is 0xRRGGBB; converted to the mode's pixel format. Parts outside
    // the screen are not drawn.
    void fillRect16(int x, int y, int w, int h, uint32_t colour);
    void putPixel16(int x, int y, uint32_t colour);

    uint8_t* getVRAM() const { return vram_; }
    int getBpp() const { return bpp_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

private:
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    uint8_t* vram_;
    int bpp_;
    int width_;
    int height_;
    uint32_t handle_;  // the implementation's name for the mapping
};

// Converts 0xRRGGBB to the pixel format of a mode and stores it at p.
// 8 bpp: 3-3-2, 15: 5-5-5, 16: 5-6-5, 24: B G R, 32: B G R 0.
void storePixel(uint8_t* p, int bpp, uint32_t colour);

}  // namespace TarnAPI
