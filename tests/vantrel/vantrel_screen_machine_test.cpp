// vantrel_screen on the Tarn machine, in every video mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/machine/machine_session.h"

using tarntest::Image;
using tarntest::MachineSession;

// Both depths lie below the 16-bit limit. The mode line has to appear even though the program then
// refuses the mode and ends.
TEST(VantrelScreenMachine, RefusesLowDepthsAndEndsWithMinusOne) {
    for (int bpp : {8, 15}) {
        MachineSession m({"--bpp", std::to_string(bpp)});
        ASSERT_TRUE(m.booted()) << m.bootError();
        ASSERT_TRUE(m.command("start /APPS/vantrel_screen").ok);
        EXPECT_TRUE(m.waitOutput("user mode screen \\(x, y\\) = \\([0-9]+, [0-9]+\\) " + std::to_string(bpp) + "bpp"))
            << m.console();
        EXPECT_TRUE(m.waitOutput("sorry, this demo needs 16bpp or higher Video mode")) << m.console();
        const std::string status = m.waitExitStatus("vantrel_screen", 5);
        // An exit status may be shown signed or as its low eight bits, where -1 reads 255, so
        // either form passes; the anchors rule out longer numbers.
        EXPECT_TRUE(std::regex_search(status, std::regex("^(-1|255)$"))) << status;
    }
}

TEST(VantrelScreenMachine, DrawsOnlyTheTopLeftCorner) {
    for (int bpp : {16, 24, 32}) {
        MachineSession m({"--bpp", std::to_string(bpp)});
        ASSERT_TRUE(m.booted()) << m.bootError();
        const std::string before = m.tempPath("before.png"), after = m.tempPath("after.png");
        // The screen before the start is the reference for every pixel outside the corner, so this
        // dump must come before the program runs.
        ASSERT_TRUE(m.command("fbdump " + before).ok);
        ASSERT_TRUE(m.command("start /APPS/vantrel_screen").ok);
        // Frames come as fast as the machine allows: look until one shows
        // the scene (a busy host may take a while to draw the first).
        Image a, b;
        ASSERT_TRUE(tarntest::readPng(before, a));
        int changedOutside = 0, white = 0, tinted = 0;
        // Sleeps for at most 60 * 250 ms = 15 seconds in total, besides the time the dumps take.
        for (int attempt = 0; attempt < 60 && (white == 0 || tinted == 0); ++attempt) {
            usleep(250 * 1000);
            ASSERT_TRUE(m.command("fbdump " + after).ok);
            ASSERT_TRUE(tarntest::readPng(after, b));
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            // The two counts describe the latest dump alone, while changedOutside keeps adding up,
            // so a stray write seen in any dump fails the test.
            white = tinted = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    if (x >= 256 || y >= 256) {
                        changedOutside += a.pixel(x, y) != b.pixel(x, y);
                        continue;
                    }
                    const uint32_t p = b.pixel(x, y);
                    if (p == 0xFFFFFF) ++white;
                    else if ((p & 0xFF) > ((p >> 16) & 0xFF)) ++tinted;  // the scenes' bluish rectangles
                }
        }
        EXPECT_EQ(changedOutside, 0) << bpp << " bpp";
        EXPECT_GT(white, 0) << bpp << " bpp";
        EXPECT_GT(tinted, 0) << bpp << " bpp";
        // An empty status means that the program is still running: it has to keep animating, not
        // draw once and end.
        EXPECT_EQ(m.waitExitStatus("vantrel_screen", 5), "") << "vantrel_screen ended at " << bpp << " bpp";
    }
}
