// kelvo on a running Tarn machine: its window with the whole caption and all
// four lines of the label, the label's colour steps and the end of the
// program when the window is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/tarnapi/window_frame.h"
#include "tests/forms/toolkit_text_check.h"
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

// The label: bounds in the client area and its four lines, the shorter ones
// led by ideographic spaces.
constexpr int kLabelX = 20;
constexpr int kLabelY = 8;
constexpr int kLabelWidth = 96;
constexpr int kLabelHeight = 48;
const std::vector<uint32_t> kPyramid = {
    0x3000, 0x3000, 0x3000, 'o', 'r', 'z', '\n', 0x3000, 0x3000, 'o', 'r', 'z', ' ', 'o', 'r',
    'z',    '\n',   0x3000, 'o', 'r', 'z', ' ',  'o',    'r',    'z', ' ', 'o', 'r', 'z', '\n',
    'o',    'r',    'z',    ' ', 'o', 'r', 'z',  ' ',    'o',    'r', 'z', ' ', 'o', 'r', 'z',
};

// Pixels of the client area that differ from the label's text laid out by
// the font (ink in any colour, everything else the background).
int pyramidMismatches(const tarntest::Image& screen, Client c, const tarntest::TextInk& ink) {
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 112; ++x) {
            const int lx = x - kLabelX;
            const int ly = y - kLabelY;
            const bool inLabel = lx >= 0 && lx < ink.width && ly >= 0 && ly < ink.height;
            const bool inked = inLabel && ink.at(lx, ly);
            if ((screen.pixel(c.left + x, c.top + y) != kGrey) != inked) ++differing;
        }
    return differing;
}

// The rows of the label that hold ink of line `line` (12 pixels a line).
int inkedRowsOfLine(const tarntest::TextInk& ink, int line) {
    int rows = 0;
    for (int y = line * 12; y < line * 12 + 12; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.at(x, y)) {
                ++rows;
                break;
            }
    return rows;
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

    // The label runs 4 pixels past the client area's right edge; its four
    // lines fit the part of it that shows.
    const int shownWidth = std::min(kLabelWidth, 112 - kLabelX);
    const int shownHeight = std::min(kLabelHeight, 64 - kLabelY);
    const tarntest::TextInk pyramid = tarntest::layOutText(kPyramid, shownWidth, shownHeight);
    EXPECT_FALSE(pyramid.spills) << "the text is cut by the label's or the client area's edge";
    for (int line = 0; line < 4; ++line) EXPECT_GT(inkedRowsOfLine(pyramid, line), 4) << "line " << line;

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
            tarntest::expectWholeCaption(screen, w, " K e l v o 0 ");
            // All four lines, the last "orz orz orz orz", whole on the grey form.
            EXPECT_EQ(pyramidMismatches(screen, c, pyramid), 0);
            pyramidChecked = true;
        }
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x000000u, 0x800000u, 0x008000u}));

    ASSERT_TRUE(m.command("close-window " + std::to_string(w.id)).ok);
    EXPECT_EQ(waitForExit(m, "kelvo"), "0") << m.console();
    EXPECT_FALSE(findWindow(m, " K e l v o 0 ").found);
}

}  // namespace
