// Windows on the PC: kelvo's and vantrel_gui's windows show the pixels the
// hosted Tarn machine shows for them, kelvo's window follows the PS/2 mouse
// when dragged by its caption bar, and each program ends with status 0 when
// its close box is clicked.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/tarnapi/window_frame.h"
#include "tests/forms/engine_frame_match.h"
#include "tests/forms/window_watch.h"
#include "tests/pc/pc_machine.h"
#include "tests/pc/screen_band.h"

using tarntest::Image;
using tarntest::PcMachine;

namespace {

namespace Frame = tarn::WindowFrame;

constexpr int kBootSeconds = 120;
constexpr int kWindowSeconds = 60;

struct Rect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

Rect outerRect(int x, int y, int clientWidth, int clientHeight) {
    return Rect{x, y, Frame::outerWidth(clientWidth), Frame::outerHeight(clientHeight)};
}

// Where the test leaves the pointer between its moves: clear of the
// windows, the shell's band and vantrel_screen's corner.
constexpr Rect kParking{780, 300, 8, 12};
// Where the pointer shows with the first window, the mouse not yet moved:
// the 800 x 600 screen's centre.
constexpr Rect kPointerStart{400, 300, 8, 12};

// The PS/2 pointer, moved by relative QMP mouse events. Its place is known
// once it has been pushed into the top-left corner. QEMU's PS/2 mouse
// queues only a few packets of at most 127 counts and keeps the rest of a
// movement until the next event: moves go in steps the guest takes one by
// one, so that a button press comes where the pointer has arrived.
class MousePointer {
public:
    explicit MousePointer(PcMachine& machine) : machine_(machine) {}

    bool moveTo(int x, int y) {
        if (!known_) {
            if (!moveBy(-900, -700)) return false;
            known_ = true;
            x_ = y_ = 0;
        }
        const bool ok = moveBy(x - x_, y - y_);
        x_ = x;
        y_ = y;
        usleep(100 * 1000);
        return ok;
    }
    bool button(bool down) {
        const bool ok = machine_.qmp().mouseButton("left", down).ok;
        usleep(100 * 1000);
        return ok;
    }
    bool click(int x, int y) { return moveTo(x, y) && button(true) && button(false); }
    bool drag(int fromX, int fromY, int toX, int toY) {
        return moveTo(fromX, fromY) && button(true) && moveTo(toX, toY) && button(false);
    }
    bool park() { return moveTo(kParking.x, kParking.y); }

private:
    static constexpr int kStep = 64;

    bool moveBy(int dx, int dy) {
        while (dx != 0 || dy != 0) {
            const int sx = dx > kStep ? kStep : dx < -kStep ? -kStep : dx;
            const int sy = dy > kStep ? kStep : dy < -kStep ? -kStep : dy;
            if (!machine_.qmp().mouseMove(sx, sy).ok) return false;
            dx -= sx;
            dy -= sy;
            usleep(15 * 1000);
        }
        return true;
    }

    PcMachine& machine_;
    bool known_ = false;
    int x_ = 0;
    int y_ = 0;
};

// A colour as a screen of that depth holds it: 5-6-5 at 16 bits (QEMU's
// screendump widens the fields; their top bits are the mode's).
uint32_t inDepth(int bpp, uint32_t rgb) {
    if (bpp != 16) return rgb;
    return (((rgb >> 19) & 0x1F) << 11) | (((rgb >> 10) & 0x3F) << 5) | ((rgb >> 3) & 0x1F);
}

// How many pixels of `where` on the PC's screen differ from `expected` at
// `from` on another picture, leaving out the pointer's places (parked, and
// where it starts) and `skip` (placed as on the PC).
int differences(const Image& pc, const Rect& where, const Image& expected, int fromX, int fromY,
                const Rect* skip = nullptr, int bpp = 32) {
    int n = 0;
    for (int y = 0; y < where.height; ++y)
        for (int x = 0; x < where.width; ++x) {
            const int px = where.x + x, py = where.y + y;
            if (kParking.contains(px, py) || kPointerStart.contains(px, py) ||
                (skip != nullptr && skip->contains(px, py)))
                continue;
            n += inDepth(bpp, pc.pixel(px, py)) != inDepth(bpp, expected.pixel(fromX + x, fromY + y));
        }
    return n;
}

// Dumps the PC's screen until `matches` holds (kelvo's label changes colour
// twice a second, so a picture may have to wait for the colour expected).
template <typename Match>
bool waitForScreen(PcMachine& pc, Image& screen, Match matches, int seconds = kWindowSeconds) {
    for (int i = 0; i < seconds * 4; ++i) {
        if (pc.screendump(screen) && matches(screen)) return true;
        usleep(250 * 1000);
    }
    return false;
}

// The hosted machine's picture of a program's window, and where it is.
struct HostedWindow {
    Image screen;
    WindowInfo window;
};

bool hostedWindow(const std::string& program, const std::string& caption, HostedWindow& out) {
    tarntest::MachineSession hosted;
    if (!hosted.booted() || !hosted.command("start /APPS/" + program).ok) return false;
    out.window = waitForVisibleWindow(hosted, caption);
    // A second look, after the first present has surely reached the screen.
    usleep(300 * 1000);
    return out.window.found && screenNow(hosted, out.screen, program + ".png");
}

class PcWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pc.booted()) << pc.bootError();
        ASSERT_TRUE(pc.screendump(before));
    }

    // A click on the close box of the window at `at` ends its program with
    // status 0, and the screen there is as it was before the window came.
    void closeByCloseBox(const Rect& at, int clientWidth, const std::string& tid) {
        ASSERT_TRUE(pointer.click(at.x + Frame::closeBoxLeft(clientWidth) + 8, at.y + Frame::closeBoxTop() + 8));
        EXPECT_EQ(pc.waitEndStatus(tid, kWindowSeconds), "0");
        ASSERT_TRUE(pointer.park());
        Image screen;
        EXPECT_TRUE(waitForScreen(pc, screen, [&](const Image& s) {
            return differences(s, at, before, at.x, at.y) == 0;
        })) << "the closed window's place is not what it was";
    }

    // The program's window on a hosted machine, placed where the program
    // puts it, and the program started on the PC.
    void startOnBoth(const std::string& program, const std::string& caption, int x, int y) {
        ASSERT_TRUE(hostedWindow(program, caption, hosted));
        ASSERT_EQ(hosted.window.x, x);
        ASSERT_EQ(hosted.window.y, y);
        at = outerRect(x, y, hosted.window.width, hosted.window.height);
        started = pc.start("/APPS/" + program);
        ASSERT_TRUE(started.ok) << started.error;
    }

    PcMachine pc{kBootSeconds};
    MousePointer pointer{pc};
    HostedWindow hosted;
    Rect at{};
    tarntest::StartResult started;
    Image before;  // the screen with no window and no pointer
};

TEST_F(PcWindowsTest, KelvoLooksAsOnTheHostedMachineFollowsADragAndClosesByItsCloseBox) {
    ASSERT_NO_FATAL_FAILURE(startOnBoth("kelvo", " K e l v o 0 ", 200, 64));
    const WindowInfo& hw = hosted.window;
    Image screen;
    EXPECT_TRUE(
        waitForScreen(pc, screen, [&](const Image& s) { return differences(s, at, hosted.screen, at.x, at.y) == 0; }))
        << "the window never showed as on the hosted machine: " << differences(screen, at, hosted.screen, at.x, at.y)
        << " pixels differ";
    // The pointer shows with the window, before the mouse has moved: its
    // black outline and white inside at the screen's centre.
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 600);
    EXPECT_EQ(screen.pixel(kPointerStart.x, kPointerStart.y), 0u);
    EXPECT_EQ(screen.pixel(kPointerStart.x + 1, kPointerStart.y + 3), 0xFFFFFFu);

    // The shell's band, drawn straight on the framebuffer, still reaches
    // the composed screen.
    ASSERT_TRUE(pc.typeText("abc"));
    EXPECT_TRUE(tarntest::bandShows(pc, "abc", 3, ""));

    // Dragged by its caption bar 100 to the right and 50 down.
    const Rect moved{at.x + 100, at.y + 50, at.width, at.height};
    ASSERT_TRUE(pointer.drag(at.x + 30, at.y + 10, at.x + 130, at.y + 60));
    ASSERT_TRUE(pointer.park());
    EXPECT_TRUE(waitForScreen(pc, screen,
                              [&](const Image& s) {
                                  return differences(s, moved, hosted.screen, at.x, at.y) == 0 &&
                                         differences(s, at, before, at.x, at.y, &moved) == 0;
                              }))
        << "after the drag: " << differences(screen, moved, hosted.screen, at.x, at.y) << " window pixels differ, "
        << differences(screen, at, before, at.x, at.y, &moved) << " pixels of the place it left";
    // The pointer is drawn where it was parked (its white inside).
    EXPECT_EQ(screen.pixel(kParking.x + 1, kParking.y + 3), 0xFFFFFFu);

    closeByCloseBox(moved, hw.width, started.tid);

    // Keys still reach the shell after all that mouse traffic on the same
    // controller.
    ASSERT_TRUE(pc.typeText("d"));
    EXPECT_TRUE(tarntest::bandShows(pc, "abcd", 4, ""));
}

TEST_F(PcWindowsTest, VantrelGuiShowsTheHostedFrameAndEngineFramesAndClosesByItsCloseBox) {
    ASSERT_NO_FATAL_FAILURE(startOnBoth("vantrel_gui", "Vantrel for GUI", 128, 128));
    const WindowInfo& hw = hosted.window;
    const Rect client{at.x + Frame::clientLeft(), at.y + Frame::clientTop(), hw.width, hw.height};
    Image screen;
    // Border, caption bar and close box as on the hosted machine.
    EXPECT_TRUE(waitForScreen(
        pc, screen, [&](const Image& s) { return differences(s, at, hosted.screen, at.x, at.y, &client) == 0; }))
        << differences(screen, at, hosted.screen, at.x, at.y, &client) << " frame pixels differ";

    // The client area: whole engine frames, one a refresh, moving on.
    Image first, second;
    ASSERT_TRUE(pc.screendump(first));
    usleep(500 * 1000);
    ASSERT_TRUE(pc.screendump(second));
    const int a = tarntest::matchingEngineFrame(first, client.x, client.y, 20000);
    const int b = tarntest::matchingEngineFrame(second, client.x, client.y, 20000);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, a);
    printf("vantrel_gui on the PC: frames %d and %d, half a second apart\n", a, b);

    closeByCloseBox(at, hw.width, started.tid);
}

// At 16 bits per pixel the kernel composes the window in 5-6-5.
TEST(PcWindowsAtSixteenBits, KelvoIsTheHostedWindowInTheModesColours) {
    HostedWindow hosted;
    ASSERT_TRUE(hostedWindow("kelvo", " K e l v o 0 ", hosted));
    const Rect at = outerRect(hosted.window.x, hosted.window.y, hosted.window.width, hosted.window.height);
    PcMachine pc(kBootSeconds, "bpp=16");
    ASSERT_TRUE(pc.booted()) << pc.bootError();
    ASSERT_TRUE(pc.start("/APPS/kelvo").ok);
    Image screen;
    EXPECT_TRUE(waitForScreen(
        pc, screen, [&](const Image& s) { return differences(s, at, hosted.screen, at.x, at.y, nullptr, 16) == 0; }))
        << differences(screen, at, hosted.screen, at.x, at.y, nullptr, 16) << " pixels differ";
}

}  // namespace
