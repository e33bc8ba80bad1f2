// vantrel_gui on a running Tarn machine: its window shows its whole caption
// and whole engine frames, and closing the window ends the program with status 0.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "machine/tarnapi/window_frame.h"
#include "tests/forms/engine_frame_match.h"
#include "tests/forms/toolkit_text_check.h"
#include "tests/forms/window_watch.h"

namespace {

namespace Frame = tarn::WindowFrame;

// Programs draw tens of thousands of frames a second here: the search
// follows the program as far as it can have got.
int matchingFrame(const tarntest::Image& screen, int left, int top, int upTo = 1000000) {
    return tarntest::matchingEngineFrame(screen, left, top, upTo);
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

// CPU seconds (user + system) a host process has used so far.
double cpuSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long user = 0, system = 0;
    // After the name: state and eleven more fields, then utime and stime.
    if (sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Presents are taken at the screen's refresh, 60 a second: every paint is
// shown, one after the other, and the first scene change (at the 302nd
// paint) comes about five seconds after the window appeared.
TEST(VantrelGuiMachineTest, ShowsOnePaintPerScreenRefresh) {
    tarntest::MachineSession m;
    ASSERT_TRUE(m.booted()) << m.bootError();
    ASSERT_TRUE(m.command("start /APPS/vantrel_gui").ok);
    const WindowInfo w = waitForVisibleWindow(m, "Vantrel for GUI");
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(w.found) << m.command("info windows").text() << m.console();
    const int left = w.x + Frame::clientLeft();
    const int top = w.y + Frame::clientTop();
    long pid = -1;
    for (const tarntest::ProcessRow& row : m.processes())
        if (row.name == "vantrel_gui" && row.state != "ended") pid = row.pid;
    const double cpuBefore = cpuSeconds(pid);

    struct Sample {
        double seconds;  // since the window appeared, at the middle of the dump
        int frame;
    };
    std::vector<Sample> samples;
    for (;;) {
        const auto before = std::chrono::steady_clock::now();
        tarntest::Image screen;
        ASSERT_TRUE(screenNow(m, screen, "paced.png"));
        const auto after = std::chrono::steady_clock::now();
        const double at = std::chrono::duration<double>(before - shown + (after - before) / 2).count();
        const int frame = matchingFrame(screen, left, top, 5000);
        ASSERT_GT(frame, 0) << "a window picture that is no whole engine frame, " << at << " s in";
        samples.push_back(Sample{at, frame});
        if (frame >= 302 || at > 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double cpuAfter = cpuSeconds(pid);
    ASSERT_GE(samples.size(), 3u);

    // Frames between two pictures, per 100 ms of time between them.
    std::vector<double> per100ms;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int step = samples[i].frame - samples[i - 1].frame;
        EXPECT_GE(step, 0);
        EXPECT_LT(step, 60) << "paints skipped between pictures " << i - 1 << " and " << i;
        per100ms.push_back(step / (samples[i].seconds - samples[i - 1].seconds) / 10);
    }
    std::sort(per100ms.begin(), per100ms.end());
    const double median = per100ms[per100ms.size() / 2];
    // Over the whole run: a single gap between two dumps is skewed by the
    // time each dump takes, the whole span hardly.
    const double overall = (samples.back().frame - samples.front().frame) /
                           (samples.back().seconds - samples.front().seconds) / 10;
    printf("paints per 100 ms between pictures: median %.1f, lowest %.1f, highest %.1f; over the run %.2f\n", median,
           per100ms.front(), per100ms.back(), overall);
    // Six at 60 Hz; a busy host may let the program miss a refresh now and then.
    EXPECT_GE(overall, 4.0);
    EXPECT_LE(overall, 7.0);

    // The 302nd paint, the first of scene 2, about five seconds in.
    const Sample& last = samples.back();
    ASSERT_GE(last.frame, 302);
    const double sceneChange = last.seconds - (last.frame - 302) / 60.0;
    printf("the first scene change was on screen %.2f s after the window appeared\n", sceneChange);
    EXPECT_GT(sceneChange, 4.0);
    EXPECT_LT(sceneChange, 7.5);

    // The loop waits inside Refresh: far from a whole core.
    if (cpuBefore >= 0 && cpuAfter >= 0) {
        const double share = (cpuAfter - cpuBefore) / last.seconds;
        printf("vantrel_gui used %.1f %% of a core while paced\n", share * 100);
        EXPECT_LT(share, 0.25);
    }
    ASSERT_TRUE(m.command("close-window " + std::to_string(w.id)).ok);
    EXPECT_EQ(waitForExit(m, "vantrel_gui"), "0") << m.console();
}

}  // namespace
