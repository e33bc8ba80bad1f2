// vantrel_gui on a running Tarn machine: its window shows its whole caption
// and whole engine frames, and closing the window ends the program with status 0.
#include <gtest/gtest.h>

#include <vector>

#include "machine/tarnapi/window_frame.h"
#include "tests/forms/toolkit_text_check.h"
#include "tests/forms/window_watch.h"
#include "vantrel/engine/vantrel_engine.h"

namespace {

namespace Frame = tarn::WindowFrame;

// The frame number (from 1) of a local engine whose view equals the
// window's client area, or 0. The scroll positions carry on across scene
// changes, so the frames do not repeat: the search follows the program as
// far as it can have got (it draws tens of thousands of frames a second).
int matchingFrame(const tarntest::Image& screen, int left, int top) {
    Vantrel::sceneIndex = 1;
    Vantrel::sceneCountdown = 301;
    Vantrel::firstFrame = true;
    Vantrel::startScenes();
    std::vector<uint8_t> view(Vantrel::VIEW_BYTES);
    for (int frame = 1; frame <= 1000000; ++frame) {
        Vantrel::stepFrame(view.data());
        bool same = true;
        for (int row = 0; row < 256 && same; ++row)
            for (int col = 0; col < 256 && same; ++col) {
                const uint8_t* p = &view[static_cast<size_t>((row * 256 + col) * 4)];
                const uint32_t rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                same = screen.pixel(left + col, top + row) == rgb;
            }
        if (same) return frame;
    }
    return 0;
}

TEST(VantrelGuiMachineTest, ShowsWholeEngineFramesAndEndsWithZeroWhenClosed) {
    tarntest::MachineSession m;
    ASSERT_TRUE(m.booted()) << m.bootError();
    ASSERT_TRUE(m.command("start /APPS/vantrel_gui").ok);
    const WindowInfo w = waitForVisibleWindow(m, "Vantrel for GUI");
    ASSERT_TRUE(w.found) << m.command("info windows").text() << m.console();
    EXPECT_EQ(w.x, 128);
    EXPECT_EQ(w.y, 128);
    EXPECT_EQ(w.width, 256);
    EXPECT_EQ(w.height, 256);
    tarntest::Image captioned;
    ASSERT_TRUE(screenNow(m, captioned, "caption.png"));
    tarntest::expectWholeCaption(captioned, w, "Vantrel for GUI");

    // Two pictures a little apart: each is one whole frame, and the
    // animation moved on between them.
    tarntest::Image first;
    tarntest::Image second;
    ASSERT_TRUE(screenNow(m, first, "first.png"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(screenNow(m, second, "second.png"));
    const int left = w.x + Frame::clientLeft();
    const int top = w.y + Frame::clientTop();
    EXPECT_GT(matchingFrame(first, left, top), 0);
    EXPECT_GT(matchingFrame(second, left, top), 0);
    EXPECT_NE(first.rgb, second.rgb);

    ASSERT_TRUE(m.command("close-window " + std::to_string(w.id)).ok);
    EXPECT_EQ(waitForExit(m, "vantrel_gui"), "0") << m.console();
}

}  // namespace
