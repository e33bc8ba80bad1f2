// kelvo on a running Tarn machine: its window, the label's colour steps and
// the end of the program when the window is closed.
#include <gtest/gtest.h>

#include <vector>

#include "machine/tarnapi/window_frame.h"
#include "tests/forms/window_watch.h"

namespace {

namespace Frame = tarn::WindowFrame;
const uint32_t kGrey = 0xC0C0C0u;

struct Client {
    int left;
    int top;
};

// The label's colours other than the background, in a screen picture.
std::vector<uint32_t> labelColours(const tarntest::Image& screen, Client c) {
    std::vector<uint32_t> colours;
    for (int y = 8; y < 56; ++y)
        for (int x = 20; x < 112; ++x) {
            const uint32_t p = screen.pixel(c.left + x, c.top + y);
            if (p != kGrey && std::find(colours.begin(), colours.end(), p) == colours.end()) colours.push_back(p);
        }
    return colours;
}

int firstInkColumn(const tarntest::Image& screen, Client c, int line) {
    for (int x = 0; x < 92; ++x)
        for (int y = line * 16; y < line * 16 + 16; ++y)
            if (screen.pixel(c.left + 20 + x, c.top + 8 + y) != kGrey) return x;
    return -1;
}

TEST(KelvoMachineTest, OpensItsWindowStepsTheLabelColourAndEndsWithZeroWhenClosed) {
    tarntest::MachineSession m;
    ASSERT_TRUE(m.booted()) << m.bootError();
    ASSERT_TRUE(m.command("start /APPS/kelvo").ok);
    const WindowInfo w = waitForVisibleWindow(m, " K e l v o 0 ");
    ASSERT_TRUE(w.found) << m.command("info windows").text() << m.console();
    EXPECT_EQ(w.x, 200);
    EXPECT_EQ(w.y, 64);
    EXPECT_EQ(w.width, 112);
    EXPECT_EQ(w.height, 64);
    const Client c{w.x + Frame::clientLeft(), w.y + Frame::clientTop()};

    // Watch the label until it has shown three colours: black first, then
    // one palette step per tick.
    std::vector<uint32_t> seen;
    tarntest::Image screen;
    bool pyramidChecked = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen.size() < 3 && std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(screenNow(m, screen));
        const std::vector<uint32_t> now = labelColours(screen, c);
        ASSERT_EQ(now.size(), 1u) << "one text colour at a time";
        if (seen.empty() || seen.back() != now[0]) seen.push_back(now[0]);
        if (!pyramidChecked) {
            EXPECT_EQ(screen.pixel(c.left, c.top), kGrey);
            EXPECT_EQ(screen.pixel(c.left + 111, c.top + 63), kGrey);
            // Three, two and one ideographic spaces (16 pixels each) before
            // the first 'o', whose glyph has one blank column.
            EXPECT_EQ(firstInkColumn(screen, c, 0), 49);
            EXPECT_EQ(firstInkColumn(screen, c, 1), 33);
            EXPECT_EQ(firstInkColumn(screen, c, 2), 17);
            pyramidChecked = true;
        }
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x000000u, 0x800000u, 0x008000u}));

    ASSERT_TRUE(m.command("close-window " + std::to_string(w.id)).ok);
    EXPECT_EQ(waitForExit(m, "kelvo"), "0") << m.console();
    EXPECT_FALSE(findWindow(m, " K e l v o 0 ").found);
}

}  // namespace
