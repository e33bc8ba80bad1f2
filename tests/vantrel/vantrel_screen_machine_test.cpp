// vantrel_screen on the Tarn machine, in every video mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/machine/machine_session.h"

using tarntest::Image;
using tarntest::MachineSession;

namespace {

std::string processLine(MachineSession& m) {
    for (int i = 0; i < 50; ++i) {
        const std::string info = m.command("info processes").text();
        std::smatch line;
        // An ended process shows "?" as its status until the kernel has reaped it.
        if (std::regex_search(info, line, std::regex("[^\n]*vantrel_screen[^\n]*")) &&
            line.str().find("running") == std::string::npos && line.str().find(" ?") == std::string::npos)
            return line.str();
        usleep(100 * 1000);
    }
    return "";
}

}  // namespace

TEST(VantrelScreenMachine, RefusesLowDepthsAndEndsWithMinusOne) {
    for (int bpp : {8, 15}) {
        MachineSession m({"--bpp", std::to_string(bpp)});
        ASSERT_TRUE(m.booted()) << m.bootError();
        ASSERT_TRUE(m.command("start /APPS/vantrel_screen").ok);
        EXPECT_TRUE(m.waitOutput("user mode screen \\(x, y\\) = \\([0-9]+, [0-9]+\\) " + std::to_string(bpp) + "bpp"))
            << m.console();
        EXPECT_TRUE(m.waitOutput("sorry, this demo needs 16bpp or higher Video mode")) << m.console();
        const std::string line = processLine(m);
        EXPECT_TRUE(std::regex_search(line, std::regex("(-1|255)\\b"))) << line;
    }
}

TEST(VantrelScreenMachine, DrawsOnlyTheTopLeftCorner) {
    for (int bpp : {16, 24, 32}) {
        MachineSession m({"--bpp", std::to_string(bpp)});
        ASSERT_TRUE(m.booted()) << m.bootError();
        const std::string before = m.tempPath("before.png"), after = m.tempPath("after.png");
        ASSERT_TRUE(m.command("fbdump " + before).ok);
        ASSERT_TRUE(m.command("start /APPS/vantrel_screen").ok);
        // Frames come as fast as the machine allows: look until one shows
        // the scene (a busy host may take a while to draw the first).
        Image a, b;
        ASSERT_TRUE(tarntest::readPng(before, a));
        int changedOutside = 0, white = 0, tinted = 0;
        for (int attempt = 0; attempt < 60 && (white == 0 || tinted == 0); ++attempt) {
            usleep(250 * 1000);
            ASSERT_TRUE(m.command("fbdump " + after).ok);
            ASSERT_TRUE(tarntest::readPng(after, b));
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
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
        EXPECT_TRUE(processLine(m).empty()) << "vantrel_screen ended at " << bpp << " bpp";
    }
}
