// The toolkit's drawing value types, passed by value.
#pragma once

#include <stdint.h>

namespace System {
namespace Drawing {

// Plain copyable pairs; a default-built point is the origin.
struct Point {
    int32_t x;
    int32_t y;
    Point() : x(0), y(0) {}
    Point(int32_t x, int32_t y) : x(x), y(y) {}
};

struct Size {
    int32_t width;
    int32_t height;
    Size() : width(0), height(0) {}
    Size(int32_t width, int32_t height) : width(width), height(height) {}
};

// One 32-bit word 0xAARRGGBB.
struct Color {
    uint32_t argb;
    // Opaque black rather than the all-zero word, whose alpha would be 0.
    Color() : argb(0xFF000000u) {}
    // Converts implicitly and adds no alpha: 0x00FF0000 stays red with alpha 0.
    Color(uint32_t argb) : argb(argb) {}
    // Keeps the low eight bits of each part instead of clamping: 256 becomes 0, -1 becomes 255.
    // FromArgb(255, 16, 32, 48) gives 0xFF102030.
    static Color FromArgb(int alpha, int red, int green, int blue) {
        return Color((static_cast<uint32_t>(alpha & 0xFF) << 24) | (static_cast<uint32_t>(red & 0xFF) << 16) |
                     (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF));
    }
    uint32_t ToArgb() const { return argb; }
    bool operator==(const Color& other) const { return argb == other.argb; }
};

}  // namespace Drawing
}  // namespace System
