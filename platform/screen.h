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

}  // namespace TarnAPI
