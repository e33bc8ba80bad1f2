// An off-screen image: rows of 32-bit pixels 0xAARRGGBB (bytes blue, green,
// red, alpha). It owns its pixel memory, or wraps memory it was given.
#pragma once

#include <stdint.h>

#include "platform/managed/object.h"

namespace System {
namespace Drawing {

class Bitmap : public Object {
public:
    // width x height pixels with rows of width * 4 bytes, all 0xFF000000.
    Bitmap(int width, int height);
    // Wraps pixel memory that stays its owner's; stride is in bytes.
    Bitmap(int width, int height, uint32_t* pixels, int stride);
    ~Bitmap() override;

    uint32_t* row(int y) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<intptr_t>(y) * stride);
    }

    int32_t width;
    int32_t height;
    int32_t stride;    // bytes from one row to the next
    uint32_t* pixels;  // the pixel memory
    bool ownsPixels;
};

}  // namespace Drawing
}  // namespace System
