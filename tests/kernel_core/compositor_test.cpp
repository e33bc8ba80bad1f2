/*
 * Checks how compose turns a framebuffer of a given depth and a stack of windows into packed RGB,
 * three bytes a pixel with red first. The single-pixel tables fix the layout of each depth in both
 * directions, reading through compose and writing through storeFramebufferPixel. Further tests
 * cover clipping, stacking and blending, and hold blendPixel to the result compose gives. The last
 * one composes a whole ScreenFixture and compares a hash.
 */
#include "kernel_core/compositor.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/kernel_core/compositor_fixture.h"

namespace tarn::core {
namespace {

TEST(CompositorTest, EveryDepthComposesBackToTheColourDrawn) {
    struct Case {
        int bpp;
        std::vector<uint8_t> pixel;  // bytes as the framebuffer holds them
        uint32_t rgb;
    };
    const Case cases[] = {
        {8, {0xE0}, 0xFF0000},
        {8, {0x1C}, 0x00FF00},
        {8, {0x03}, 0x0000FF},
        {8, {0xFF}, 0xFFFFFF},
        {15, {0x00, 0x7C}, 0xFF0000},
        {15, {0xE0, 0x03}, 0x00FF00},
        {15, {0x1F, 0x00}, 0x0000FF},
        {16, {0x00, 0xF8}, 0xFF0000},
        {16, {0xE0, 0x07}, 0x00FF00},
        {16, {0x1F, 0x00}, 0x0000FF},
        {16, {0xFF, 0xFF}, 0xFFFFFF},
        {24, {0x56, 0x34, 0x12}, 0x123456},
        {32, {0x56, 0x34, 0x12, 0x99}, 0x123456},
        {12, {0xFF, 0xFF}, 0x000000},  // a depth no screen has: black
    };
    for (const Case& c : cases) {
        // Starts from non-zero bytes so that the black expected at 12 bpp has to be written by
        // compose, not left over from the buffer.
        uint8_t rgb[3] = {1, 2, 3};
        compose(FramebufferImage{c.pixel.data(), 1, 1, c.bpp}, nullptr, 0, rgb);
        EXPECT_EQ(static_cast<uint32_t>((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]), c.rgb) << c.bpp << " bpp";
    }
}

TEST(CompositorTest, StoresAColourAsEachDepthHoldsIt) {
    struct Case {
        int bpp;
        uint32_t rgb;
        std::vector<uint8_t> pixel;  // the bytes stored, over 0xAA
    };
    // At 8 bpp red and green keep their top three bits and blue its top two: 0x204080 becomes 001
    // 010 10, which is 0x2A. At 16 bpp the split is 5-6-5, so 0xDDDFF8 gives 27, 55 and 31, or
    // 0xDEFF, stored low byte first.
    const Case cases[] = {
        {8, 0xFFFFFF, {0xFF}},
        {8, 0x204080, {0x2A}},
        {15, 0xFF0000, {0x00, 0x7C}},
        {15, 0x0808F8, {0x3F, 0x04}},
        {16, 0x00FF00, {0xE0, 0x07}},
        {16, 0xDDDFF8, {0xFF, 0xDE}},
        {24, 0x123456, {0x56, 0x34, 0x12}},
        {32, 0xAB123456, {0x56, 0x34, 0x12, 0x00}},  // the top byte is no colour
        {12, 0xFFFFFF, {0xAA, 0xAA}},                // a depth no screen has: nothing stored
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixel(c.pixel.size(), 0xAA);
        storeFramebufferPixel(pixel.data(), c.bpp, c.rgb);
        EXPECT_EQ(pixel, c.pixel) << c.bpp << " bpp";
        // Of these depths only 24 and 32 bpp keep all eight bits of each channel, so only there
        // can the colour be read back exactly. The mask drops the top byte, which is not stored.
        if (c.bpp >= 24) {
            EXPECT_EQ(framebufferPixel(pixel.data(), c.bpp), c.rgb & 0xFFFFFF) << c.bpp << " bpp";
        }
    }
}

TEST(CompositorTest, WindowsAreClippedStackedAndBlended) {
    std::vector<uint8_t> fb(4 * 2 * 4, 0);  // 4 x 2 black, 32 bpp
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    const uint32_t half[1] = {0x800000FF};   // half-transparent blue
    const uint32_t clear[1] = {0x00FFFFFF};  // fully transparent
    // Later windows lie on top: the clear one covers the red pixel at (0, 1) and must leave it
    // red. The red window's lower row falls at y = 2, below the screen. The last window has null
    // pixels, which compose has to tolerate.
    const WindowImage windows[] = {{-1, 1, 2, 2, red}, {3, 1, 1, 1, half}, {0, 1, 1, 1, clear}, {2, 0, 1, 1, nullptr}};
    std::vector<uint8_t> rgb(4 * 2 * 3);
    compose(FramebufferImage{fb.data(), 4, 2, 32}, windows, 4, rgb.data());
    auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 4 + x) * 3;
        return (static_cast<uint32_t>(rgb[i]) << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    };
    EXPECT_EQ(at(0, 0), 0x000000u);
    EXPECT_EQ(at(0, 1), 0xFF0000u);  // the part left of the screen is cut off
    EXPECT_EQ(at(1, 1), 0x000000u);
    EXPECT_EQ(at(3, 1), 0x000080u);
}

TEST(CompositorTest, BlendPixelIsTheRuleComposeUses) {
    const uint32_t unders[] = {0x000000, 0xFFFFFF, 0x123456, 0x80FF01};
    const uint32_t windows[] = {0x00ABCDEF, 0xFFABCDEF, 0x80ABCDEF, 0x01FFFFFF, 0xFE000000};
    for (uint32_t under : unders)
        for (uint32_t argb : windows) {
            // Lays the colour out blue first, as 32 bpp stores it, so compose starts from the same
            // under value that blendPixel is given.
            const uint8_t fb[4] = {static_cast<uint8_t>(under), static_cast<uint8_t>(under >> 8),
                                   static_cast<uint8_t>(under >> 16), 0};
            const WindowImage w{0, 0, 1, 1, &argb};
            uint8_t rgb[3];
            compose(FramebufferImage{fb, 1, 1, 32}, &w, 1, rgb);
            EXPECT_EQ(blendPixel(under, argb), static_cast<uint32_t>((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]))
                << std::hex << under << " " << argb;
        }
}

// The hosted machine's screendumps and window tests were made with these
// pixels: a fixed screen at every depth must compose to the same bytes.
TEST(CompositorTest, ComposesTheHostedMachinesPixelsExactly) {
    struct Case {
        int bpp;
        uint64_t hash;
    };
    // The hashes depend on the fixture's seed, the order of its draws and its window places as
    // well as on compose, so an edit to the fixture calls for new values.
    const Case cases[] = {
        {8, 0x2086d7a48c32b2b3ull},  {15, 0x924326bfc9af1cd4ull}, {16, 0x35f41971570f82d4ull},
        {24, 0xa8be0c7625ac5007ull}, {32, 0xf7edc4d3caa6b068ull},
    };
    for (const Case& c : cases) {
        test::ScreenFixture f(c.bpp);
        std::vector<WindowImage> windows;
        for (size_t i = 0; i < f.places.size(); ++i)
            windows.push_back(WindowImage{f.places[i].x, f.places[i].y, f.places[i].width, f.places[i].height,
                                          f.windowPixels[i].data()});
        std::vector<uint8_t> rgb(static_cast<size_t>(f.kWidth) * f.kHeight * 3);
        compose(FramebufferImage{f.framebuffer.data(), f.kWidth, f.kHeight, c.bpp}, windows.data(), windows.size(),
                rgb.data());
        EXPECT_EQ(test::fnv1a(rgb), c.hash) << c.bpp << " bpp";
    }
}

}  // namespace
}  // namespace tarn::core
