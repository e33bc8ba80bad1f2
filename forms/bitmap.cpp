/*
 * Holds 32-bit pixels either in an array it allocates and frees itself or in memory the caller
 * must keep alive, with ownsPixels telling the destructor which.
 */
#include "platform/managed/forms/bitmap.h"

namespace System {
namespace Drawing {

Bitmap::Bitmap(int width, int height)
    : width(width > 0 ? width : 0), height(height > 0 ? height : 0), stride(0), pixels(nullptr), ownsPixels(true) {
    // this-> reads the clamped member; the parameter of that name may be negative.
    stride = this->width * 4;
    const int count = this->width * this->height;
    pixels = new uint32_t[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i) pixels[i] = 0xFF000000u;
}

Bitmap::Bitmap(int width, int height, uint32_t* pixels, int stride)
    : width(width), height(height), stride(stride), pixels(pixels), ownsPixels(false) {}

Bitmap::~Bitmap() {
    if (ownsPixels) delete[] pixels;
}

}  // namespace Drawing
}  // namespace System
