// The kernel's parts that need no running machine: the compositor, window
// hit-testing and the monitor's argument splitting.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "machine/kernel/compositor.h"
#include "machine/kernel/console_log.h"
#include "machine/kernel/wake_placement.h"
#include "machine/kernel/window_manager.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/tarnapi/hosted_windows.h"
#include "platform/screen.h"

namespace {

using namespace tarn;

// A round trip: storePixel encodes the colour at the given depth and compose decodes it again to
// three bytes a pixel, red first. Pure channel values show up swapped or misplaced channels.
TEST(CompositorTest, EveryDepthComposesBackToTheColourDrawn) {
    // Colours every depth can hold exactly.
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int bpp : {8, 15, 16, 24, 32}) {
        for (uint32_t colour : colours) {
            uint8_t pixel[4] = {0, 0, 0, 0};
            TarnAPI::storePixel(pixel, bpp, colour);
            std::vector<uint8_t> rgb;
            // The empty window list leaves only the conversion of the framebuffer under test.
            compose(FramebufferImage{pixel, 1, 1, bpp}, {}, rgb);
            const uint32_t got = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
            EXPECT_EQ(got, colour) << bpp << " bpp";
        }
    }
}

TEST(CompositorTest, WindowsAreClippedStackedAndBlended) {
    std::vector<uint8_t> fb(4 * 2 * 4, 0);  // 4 x 2 black, 32 bpp
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    const uint32_t half[1] = {0x800000FF};    // half-transparent blue
    const uint32_t clear[1] = {0x00FFFFFF};   // fully transparent
    std::vector<uint8_t> rgb;
    // The red window covers x -1 to 0 and y 1 to 2 of a 4 x 2 screen, so only its pixel at (0, 1)
    // is visible. The clear window comes later in the list and lies over that same pixel, which
    // must stay red: alpha 0 adds nothing.
    compose(FramebufferImage{fb.data(), 4, 2, 32},
            {WindowImage{-1, 1, 2, 2, red}, WindowImage{3, 1, 1, 1, half}, WindowImage{0, 1, 1, 1, clear}}, rgb);
    auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 4 + x) * 3;
        return (static_cast<uint32_t>(rgb[i]) << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    };
    EXPECT_EQ(at(0, 0), 0x000000u);
    EXPECT_EQ(at(0, 1), 0xFF0000u);  // the part left of the screen is cut off
    EXPECT_EQ(at(1, 1), 0x000000u);
    // Alpha 0x80 is 128 of 255, so blue 0xFF over black gives 128, which is 0x80.
    EXPECT_EQ(at(3, 1), 0x000080u);
}

struct Sent {
    uint32_t owner, code, a1, a2, a3;
};

// The manager's callback captures this and appends to sent, which is declared after windows, so it
// must not run while windows is being constructed or destroyed.
class WindowManagerTest : public ::testing::Test {
protected:
    WindowManager windows{[this](uint32_t o, uint32_t c, uint32_t a1, uint32_t a2,
                                 uint32_t a3) { sent.push_back(Sent{o, c, a1, a2, a3}); },
                          [] {}};
    std::vector<Sent> sent;

    // Takes a window through present as well as show, since a click reaches it only after both.
    // The result of create is dereferenced unchecked, which suits the fixed 100 x 50 size.
    Window& shown(uint32_t owner, int x, int y) {
        Window* w = windows.create(owner, x, y, 100, 50, "w");
        windows.present(*w);
        windows.show(*w, true);
        return *w;
    }
};

TEST_F(WindowManagerTest, ClientClicksGoToTheTopmostOwnerInClientCoordinates) {
    shown(7, 0, 0);
    Window& top = shown(8, 50, 0);
    // The point lies in the client areas of both windows, which overlap from x = 50 on, so
    // stacking decides who gets it. Without the frame offsets it is (3, 4) in the upper window.
    const int cx = 50 + WindowFrame::clientLeft() + 3, cy = WindowFrame::clientTop() + 4;
    windows.pointer(cx, cy, MOUSE_BUTTON_LEFT, PointerAction::Down);
    windows.pointer(500, 500, MOUSE_BUTTON_LEFT, PointerAction::Move);  // held: still ours
    windows.pointer(cx, cy, MOUSE_BUTTON_LEFT, PointerAction::Up);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].owner, 8u);
    EXPECT_EQ(sent[0].code, MSG_WINDOW_MOUSE_DOWN);
    EXPECT_EQ(sent[0].a1, top.id);
    EXPECT_EQ(tarnhost_event_x(sent[0].a2), 3);
    EXPECT_EQ(tarnhost_event_y(sent[0].a2), 4);
    EXPECT_EQ(sent[1].code, MSG_WINDOW_MOUSE_MOVE);
    // While the button is held, coordinates are still relative to the pressed window and may
    // exceed its 100 x 50 client area.
    EXPECT_EQ(tarnhost_event_x(sent[1].a2), 500 - 50 - WindowFrame::clientLeft());
    EXPECT_EQ(sent[2].code, MSG_WINDOW_MOUSE_UP);
}

TEST_F(WindowManagerTest, PressRaisesCaptionDragsCloseBoxAsksToClose) {
    Window& bottom = shown(7, 0, 0);
    shown(8, 300, 300);
    // Caption bar of the bottom window: it comes on top and follows the pointer.
    windows.pointer(10, 5, MOUSE_BUTTON_LEFT, PointerAction::Down);
    EXPECT_EQ(windows.stack().back()->id, bottom.id);
    // The window keeps its distance from the pointer: pressed at (10, 5) and released at (70, 55),
    // it moves from (0, 0) by (60, 50). The release counts as a last move, as it goes beyond (60,
    // 45).
    windows.pointer(60, 45, MOUSE_BUTTON_LEFT, PointerAction::Move);
    windows.pointer(70, 55, MOUSE_BUTTON_LEFT, PointerAction::Up);
    EXPECT_EQ(bottom.x, 60);
    EXPECT_EQ(bottom.y, 50);
    EXPECT_EQ(sent.back().code, MSG_WINDOW_MOVED);

    // Drops the messages of the drag, so that the count below covers the close box alone.
    sent.clear();
    // The close box is placed relative to the window, so the position after the drag is added. One
    // pixel further lands inside the box.
    const int bx = bottom.x + WindowFrame::closeBoxLeft(100) + 1, by = bottom.y + WindowFrame::closeBoxTop() + 1;
    windows.pointer(bx, by, MOUSE_BUTTON_LEFT, PointerAction::Down);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, MSG_WINDOW_CLOSE);
    EXPECT_EQ(sent[0].owner, 7u);
}

TEST_F(WindowManagerTest, HiddenOrUnpresentedWindowsAreNotHit) {
    Window* w = windows.create(7, 0, 0, 100, 50, "w");
    windows.show(*w, true);  // never presented
    windows.pointer(20, 30, MOUSE_BUTTON_LEFT, PointerAction::Down);
    // Now the other half: presented but hidden, the window must be missed as well.
    windows.present(*w);
    windows.show(*w, false);
    windows.pointer(20, 30, MOUSE_BUTTON_LEFT, PointerAction::Down);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(windows.create(7, 0, 0, 0, 10, "bad"), nullptr);
    EXPECT_EQ(windows.create(7, 0, 0, 10, WindowFrame::kMaxClientHeight + 1, "bad"), nullptr);
    // Just one window comes back, so the two refused calls to create left nothing behind.
    EXPECT_EQ(windows.destroyOwnedBy(7).size(), 1u);
    EXPECT_TRUE(windows.stack().empty());
}

TEST(WakePlacementTest, PinsALongSleeperToThisCpuAndGivesItsCpusBack) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // With a single CPU, a pinned mask would equal the original one and the checks could not tell
    // them apart.
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "needs two CPUs";
    // The child inherits this process's CPU mask, so mine is also the mask it must get back.
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        for (;;) pause();
    }
    auto cpusOf = [sleeper] {
        cpu_set_t set;
        CPU_ZERO(&set);
        EXPECT_EQ(sched_getaffinity(sleeper, sizeof set, &set), 0);
        return set;
    };
    WakePlacement placement;
    WakePlacement::Pin pin;
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs / 2, pin);
    EXPECT_FALSE(pin.active) << "a short sleep is left where it is";
    cpu_set_t now = cpusOf();
    EXPECT_TRUE(CPU_EQUAL(&now, &mine));

    // A sleep of exactly kLongSleepNs already counts as long.
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs, pin);
    ASSERT_TRUE(pin.active);
    now = cpusOf();
    EXPECT_EQ(CPU_COUNT(&now), 1);
    cpu_set_t inBoth;
    CPU_AND(&inBoth, &now, &mine);
    EXPECT_EQ(CPU_COUNT(&inBoth), 1) << "pinned to one of its own CPUs";

    // The whole time goes into the nanosecond field, so kLongSleepNs must stay below one second.
    const timespec moment = {0, static_cast<long>(WakePlacement::kLongSleepNs)};
    nanosleep(&moment, nullptr);
    EXPECT_TRUE(WakePlacement::overdue(pin));
    placement.release(sleeper, pin);
    EXPECT_FALSE(pin.active);
    now = cpusOf();
    EXPECT_TRUE(CPU_EQUAL(&now, &mine)) << "its own CPUs again";
    EXPECT_FALSE(WakePlacement::overdue(pin));

    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// Within quotes a backslash escapes a quote or another backslash; before another character, as in
// \d, it stays in the text. Empty quotes still make an argument, and an unclosed quote is an
// error.
TEST(MonitorArgumentsTest, BlanksSeparateAndQuotesHoldBlanks) {
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"info  processes", {"info", "processes"}},
        {"wait-output \"a b\" 5", {"wait-output", "a b", "5"}},
        {"x \"say \\\"hi\\\" \\\\ \\d\"", {"x", "say \"hi\" \\ \\d"}},
        {"x \"\"", {"x", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string error;
        ASSERT_TRUE(splitArguments(c.line, args, error)) << c.line;
        EXPECT_EQ(args, c.args) << c.line;
    }
    std::vector<std::string> args;
    std::string error;
    EXPECT_FALSE(splitArguments("x \"open", args, error));
}

TEST(LineSplitterTest, SplitsLinesAcrossChunksAndCutsOverlongOnes) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto emit = [&](const std::string& l) { lines.push_back(l); };
    // The first chunk ends inside "two", so the splitter must keep "tw" until the next one. The
    // empty line is passed on, and "thr", which has no line end, comes out only through flush.
    splitter.feed("one\r\ntw", 7, emit);
    splitter.feed("o\n\nthr", 6, emit);
    splitter.flush(emit);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "thr"}));
    lines.clear();
    const std::string big(LineSplitter::kMaxLine + 5, 'x');
    splitter.feed(big.data(), big.size(), emit);
    // No line end was fed, so reaching kMaxLine is what makes the splitter emit; the five
    // characters beyond it are not in that line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine);
}

}  // namespace
