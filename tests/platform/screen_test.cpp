/*
 * Draws through the screen class into the fake framebuffer and reads the stored pixels back. It
 * covers colour conversion for each tested depth, clipping at the edges and the bytes written for
 * a 32-bit pixel. Size and depth are set before the screen object is built.
 */
#include <gtest/gtest.h>

#include "platform/screen.h"
#include "tests/fakes/fake_platform.h"

TEST(Screen, ConvertsColoursForEveryDepth) {
    struct Case {
        int bpp;
        uint32_t colour;
        uint32_t stored;
    } cases[] = {
        {32, 0x123456, 0x123456}, {24, 0xFFFFFF, 0xFFFFFF}, {16, 0xFFFFFF, 0xFFFF}, {16, 0xDDDFF8, 0xDEFF},
        {15, 0xFFFFFF, 0x7FFF},   {8, 0xFFFFFF, 0xFF},      {8, 0xE00000, 0xE0},
    };
    for (const Case& c : cases) {
        FakePlatform::reset();
        FakePlatform::instance().screenBpp = c.bpp;
        TarnAPI::Screen screen;
        // Lower depths keep the top bits of each channel. At 16 bits 0xDDDFF8 becomes 27, 55 and
        // 31 in 5-6-5 form, which is 0xDEFF.
        screen.putPixel16(5, 7, c.colour);
        EXPECT_EQ(FakePlatform::instance().pixel(5, 7), c.stored) << c.bpp;
    }
}

TEST(Screen, DrawsNothingOutsideTheFramebuffer) {
    FakePlatform::reset();
    FakePlatform& p = FakePlatform::instance();
    p.screenWidth = 8;
    p.screenHeight = 4;
    TarnAPI::Screen screen;
    screen.fillRect16(-3, -3, 1000000, 2000000000, 0xFFFFFF);
    // One past the right edge: without a check on x this would land on pixel (0, 1).
    screen.putPixel16(8, 0, 0x0000FF);
    screen.putPixel16(0, -1, 0x0000FF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(p.pixel(x, y), 0xFFFFFFu);
    EXPECT_EQ(p.framebuffer.size(), 8u * 4u * 4u);
    screen.fillRect16(2, 1, 2, 2, 0x000000);
    EXPECT_EQ(p.pixel(2, 1), 0u);
    EXPECT_EQ(p.pixel(3, 2), 0u);
    // The rectangle covers columns 2-3 and rows 1-2, so this is the first pixel to its right.
    EXPECT_EQ(p.pixel(4, 2), 0xFFFFFFu);
}

TEST(Screen, Writes32BitPixelsAsWholeWords) {
    FakePlatform::reset();
    FakePlatform& p = FakePlatform::instance();
    p.screenWidth = 2;
    p.screenHeight = 1;
    // The filler makes an unwritten fourth byte visible, as it would stay 0xAB.
    p.framebuffer.assign(8, 0xAB);
    TarnAPI::Screen screen;
    screen.fillRect16(0, 0, 2, 1, 0x010203);
    EXPECT_EQ(p.framebuffer[3], 0x00);
    EXPECT_EQ(p.framebuffer[7], 0x00);
    EXPECT_EQ(p.framebuffer[0], 0x03);
}
