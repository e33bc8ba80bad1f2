// A fixed pseudo-random screen: a framebuffer at a depth and three windows
// over it (opaque, see-through and blended pixels, partly off screen).
#pragma once

#include <stdint.h>

#include <vector>

namespace tarn::core::test {

// Builds a repeatable test screen: the constructor seeds a small generator from the depth, fills
// the framebuffer with its bytes and then draws ARGB pixels for the window rectangles in places.
// Entry i of windowPixels belongs to entry i of places. fnv1a reduces a byte buffer to one number
// that a test can compare with a stored hash.
struct ScreenFixture {
    static constexpr int kWidth = 37, kHeight = 23;
    std::vector<uint8_t> framebuffer;
    std::vector<std::vector<uint32_t>> windowPixels;
    struct Place {
        int x, y, width, height;
    };
    std::vector<Place> places{{-5, 3, 20, 10}, {30, -4, 12, 30}, {8, 8, 15, 9}};

    explicit ScreenFixture(int bpp) {
        uint32_t seed = 0x2545F491u ^ static_cast<uint32_t>(bpp);
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            return seed;
        };
        const int bytes = bpp == 8 ? 1 : bpp <= 16 ? 2 : bpp == 24 ? 3 : 4;
        framebuffer.resize(static_cast<size_t>(kWidth) * kHeight * bytes);
        for (uint8_t& b : framebuffer) b = static_cast<uint8_t>(next());
        for (const Place& p : places) {
            std::vector<uint32_t> pixels(static_cast<size_t>(p.width) * p.height);
            for (uint32_t& px : pixels) {
                const uint32_t r = next();
                // The low two bits pick the kind: 0 is fully transparent, 1 opaque, 2 and 3 take
                // the top byte as alpha. So r = 0x80000002 gives alpha 0x80.
                const uint32_t alpha = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : (r >> 24);
                px = (alpha << 24) | (next() & 0xFFFFFF);
            }
            windowPixels.push_back(std::move(pixels));
        }
    }
};

inline uint64_t fnv1a(const std::vector<uint8_t>& data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

}  // namespace tarn::core::test
