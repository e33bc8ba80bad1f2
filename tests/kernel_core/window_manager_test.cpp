/*
 * Drives the window manager with pointer actions and direct calls, and watches it from two sides:
 * a heap-backed memory that tracks each live pixel buffer, and the fixture itself, which records
 * the events sent to window owners. Tests create and present windows, feed in pointer positions,
 * then check the recorded events, the stacking order and the buffers still held. Positions are
 * computed from the frame's own measures where the client area or close box matters, so they
 * follow a change of frame size.
 */
#include "kernel_core/window_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "machine/tarnapi/hosted_windows.h"

namespace tarn::core {
namespace {

namespace F = WindowFrame;

struct Sent {
    uint32_t owner, code, a1, a2, a3;
};

// Pixel buffers from the heap, with a count of what is held.
class FakeMemory : public WindowMemory {
public:
    // Holds just the live buffers, keyed by handle, so its size is the number of surfaces and
    // fronts not yet released. Map nodes do not move, which keeps the pixel pointers handed out
    // valid while other buffers come and go.
    std::map<uint32_t, std::vector<uint32_t>> buffers;
    uint32_t nextHandle = 1;
    // Set by a test to make each later allocation fail.
    bool refuse = false;

    bool allocateSurface(uint32_t, size_t bytes, WindowPixels& out) override { return allocate(bytes, out); }
    bool allocateFront(size_t bytes, WindowPixels& out) override { return allocate(bytes, out); }
    void releaseSurface(const WindowPixels& p) override { release(p); }
    void releaseFront(const WindowPixels& p) override { release(p); }

private:
    bool allocate(size_t bytes, WindowPixels& out) {
        if (refuse) return false;
        auto& b = buffers[nextHandle];
        // bytes is a byte count and a pixel takes four, so a request for 400 bytes gives 100
        // zeroed pixels.
        b.assign(bytes / 4, 0);
        out = WindowPixels{nextHandle++, b.data(), bytes};
        return true;
    }
    // erase() returns 0 for a handle that is not held, so a second release of the same buffer
    // fails the test.
    void release(const WindowPixels& p) { EXPECT_EQ(buffers.erase(p.handle), 1u) << "released twice"; }
};

class WindowManagerTest : public ::testing::Test, public WindowEvents {
protected:
    // Declared before the manager, which keeps a reference to it, so it is destroyed after the
    // manager.
    FakeMemory memory;
    std::unique_ptr<WindowManager> windows = std::make_unique<WindowManager>(memory, *this);
    std::vector<Sent> sent;
    int changes = 0;

    void windowEvent(uint32_t o, uint32_t c, uint32_t a1, uint32_t a2, uint32_t a3) override {
        sent.push_back(Sent{o, c, a1, a2, a3});
    }
    void windowsChanged() override { ++changes; }

    // Makes a window that can be hit: it must be both presented and shown. Tests keep the returned
    // reference while they create more windows, so a Window has to stay at its address until it is
    // destroyed.
    Window& shown(uint32_t owner, int x, int y) {
        Window* w = windows->create(owner, x, y, 100, 50, "w", 1);
        windows->present(*w);
        windows->show(*w, true);
        return *w;
    }
};

TEST_F(WindowManagerTest, ClientClicksGoToTheTopmostOwnerInClientCoordinates) {
    shown(7, 0, 0);
    Window& top = shown(8, 50, 0);
    // Three pixels right of and four below the client area's corner, so the event must carry (3,
    // 4) whatever the frame's size is.
    const int cx = 50 + F::clientLeft() + 3, cy = F::clientTop() + 4;
    windows->pointer(cx, cy, MOUSE_BUTTON_LEFT, PointerAction::Down);
    // The point is outside both windows and the call names no button. The press made earlier must
    // still route the move to window 8 and fill in the left button as held.
    windows->pointer(500, 500, MOUSE_BUTTON_NONE, PointerAction::Move);  // held: still ours
    windows->pointer(cx, cy, MOUSE_BUTTON_LEFT, PointerAction::Up);
    windows->pointer(cx, cy, MOUSE_BUTTON_NONE, PointerAction::Move);  // released: a plain move
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].owner, 8u);
    EXPECT_EQ(sent[0].code, MSG_WINDOW_MOUSE_DOWN);
    EXPECT_EQ(sent[0].a1, top.id);
    EXPECT_EQ(tarnhost_event_x(sent[0].a2), 3);
    EXPECT_EQ(tarnhost_event_y(sent[0].a2), 4);
    EXPECT_EQ(sent[1].code, MSG_WINDOW_MOUSE_MOVE);
    EXPECT_EQ(tarnhost_event_x(sent[1].a2), 500 - 50 - F::clientLeft());
    EXPECT_EQ(sent[1].a3, static_cast<uint32_t>(MOUSE_BUTTON_LEFT));  // the held button
    EXPECT_EQ(sent[2].code, MSG_WINDOW_MOUSE_UP);
    EXPECT_EQ(sent[3].code, MSG_WINDOW_MOUSE_MOVE);
    EXPECT_EQ(sent[3].a3, static_cast<uint32_t>(MOUSE_BUTTON_NONE));
}

TEST_F(WindowManagerTest, PressRaisesCaptionDragsCloseBoxAsksToClose) {
    Window& bottom = shown(7, 0, 0);
    shown(8, 300, 300);
    // Caption bar of the bottom window: it comes on top and follows the pointer.
    windows->pointer(10, 5, MOUSE_BUTTON_LEFT, PointerAction::Down);
    // The stack runs from bottom to top, so its last entry is the topmost window.
    EXPECT_EQ((*(windows->stack().end() - 1))->id, bottom.id);
    windows->pointer(60, 45, MOUSE_BUTTON_LEFT, PointerAction::Move);
    windows->pointer(70, 55, MOUSE_BUTTON_LEFT, PointerAction::Up);
    // The press took hold 10 right and 5 down from the window's corner, and that offset is kept:
    // the release at (70, 55) gives 70 - 10 = 60 and 55 - 5 = 50. Although the pointer moved
    // twice, the last of the two events is the move notice with the final place.
    EXPECT_EQ(bottom.x, 60);
    EXPECT_EQ(bottom.y, 50);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, MSG_WINDOW_MOVED);
    EXPECT_EQ(tarnhost_event_x(sent[1].a2), 60);
    EXPECT_EQ(tarnhost_event_y(sent[1].a2), 50);

    sent.clear();
    // One pixel inside the close box. It is computed from the window's new place, since the drag
    // above has moved it.
    const int bx = bottom.x + F::closeBoxLeft(100) + 1, by = bottom.y + F::closeBoxTop() + 1;
    windows->pointer(bx, by, MOUSE_BUTTON_LEFT, PointerAction::Down);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, MSG_WINDOW_CLOSE);
    EXPECT_EQ(sent[0].owner, 7u);
    EXPECT_NE(windows->find(bottom.id), nullptr);  // closing is the owner's
}

// Each press lacks one of the two conditions: first the window is shown but has no picture, then
// it has a picture but is hidden.
TEST_F(WindowManagerTest, HiddenOrUnpresentedWindowsAreNotHit) {
    Window* w = windows->create(7, 0, 0, 100, 50, "w", 1);
    windows->show(*w, true);  // never presented
    windows->pointer(20, 30, MOUSE_BUTTON_LEFT, PointerAction::Down);
    windows->present(*w);
    windows->show(*w, false);
    windows->pointer(20, 30, MOUSE_BUTTON_LEFT, PointerAction::Down);
    EXPECT_TRUE(sent.empty());
}

TEST_F(WindowManagerTest, RefusesBadSizesTooManyWindowsAndNoMemory) {
    struct Case {
        int w, h;
    };
    for (Case c :
         {Case{0, 10}, Case{10, 0}, Case{-1, 10}, Case{F::kMaxClientWidth + 1, 10}, Case{10, F::kMaxClientHeight + 1}})
        EXPECT_EQ(windows->create(7, 0, 0, c.w, c.h, nullptr, 0), nullptr) << c.w << "x" << c.h;
    EXPECT_NE(windows->create(7, 0, 0, F::kMaxClientWidth, 1, nullptr, 0), nullptr);
    // Starts at 1 because the window of maximum width just above already counts towards owner 7.
    for (size_t i = 1; i < WindowManager::kMaxWindowsPerOwner; ++i)
        ASSERT_NE(windows->create(7, 0, 0, 1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(windows->create(7, 0, 0, 1, 1, nullptr, 0), nullptr);
    EXPECT_NE(windows->create(8, 0, 0, 1, 1, nullptr, 0), nullptr);  // the cap is per owner
    memory.refuse = true;
    EXPECT_EQ(windows->create(9, 0, 0, 1, 1, nullptr, 0), nullptr);
    // Owner 7's full share plus the one window of owner 8; the refused attempts leave nothing
    // behind in the count.
    EXPECT_EQ(windows->count(), WindowManager::kMaxWindowsPerOwner + 1);
}

TEST_F(WindowManagerTest, PresentCopiesTheSurfaceAndResizeKeepsTheOldFrontUntilTheNext) {
    Window* w = windows->create(7, 5, 6, 2, 1, "w", 1);
    ASSERT_NE(w, nullptr);
    // The surface covers the frame as well as the client area, at four bytes a pixel.
    EXPECT_EQ(w->surface.bytes, static_cast<size_t>(F::outerWidth(2) * F::outerHeight(1) * 4));
    w->surface.pixels[0] = 0xFF123456;
    ASSERT_TRUE(windows->present(*w));
    EXPECT_EQ(w->front.pixels[0], 0xFF123456u);
    w->surface.pixels[0] = 0xFF000000;  // drawn after the present: not shown
    EXPECT_EQ(w->front.pixels[0], 0xFF123456u);

    const uint32_t oldSurface = w->surface.handle;
    ASSERT_TRUE(windows->resize(*w, 10, 10));
    // The old surface is released by the resize itself, while the front buffer stays until the
    // next present.
    EXPECT_EQ(memory.buffers.count(oldSurface), 0u);
    EXPECT_EQ(w->frontWidth, F::outerWidth(2));  // the old picture stays
    windows->show(*w, true);
    WindowImage images[4];
    ASSERT_EQ(windows->images(images, 4), 1u);
    // The image reports the size of the front buffer, not the new client size. Reporting the new
    // size with the old pixels would make a reader run past that buffer.
    EXPECT_EQ(images[0].width, F::outerWidth(2));
    ASSERT_TRUE(windows->present(*w));
    EXPECT_EQ(w->frontWidth, F::outerWidth(10));
    EXPECT_EQ(w->frontHeight, F::outerHeight(10));
    EXPECT_EQ(w->presentCount, 2u);
    EXPECT_EQ(memory.buffers.size(), 2u);  // one surface, one front
    EXPECT_FALSE(windows->resize(*w, 0, 10));
}

TEST_F(WindowManagerTest, DestroyingReleasesEverythingAndEndsADrag) {
    Window& a = shown(7, 0, 0);
    shown(8, 200, 0);
    Window& c = shown(7, 400, 0);
    // The ids are copied now because the references a and c dangle once the windows are destroyed.
    const uint32_t aId = a.id, cId = c.id;
    windows->pointer(410, 5, MOUSE_BUTTON_LEFT, PointerAction::Down);  // drags c
    EXPECT_EQ(windows->destroyOwnedBy(7), 2u);
    EXPECT_EQ(windows->find(aId), nullptr);
    EXPECT_EQ(windows->find(cId), nullptr);
    EXPECT_EQ(windows->count(), 1u);
    EXPECT_EQ(memory.buffers.size(), 2u);  // window 8's surface and front
    sent.clear();
    // The point lies in window 8's client area. If the drag of the destroyed window were still
    // active, the move would go to that drag and owner 8 would get no event.
    windows->pointer(210, F::clientTop() + 1, MOUSE_BUTTON_LEFT, PointerAction::Move);  // no drag left
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].owner, 8u);
    EXPECT_FALSE(windows->destroy(aId));
    EXPECT_FALSE(windows->destroy(0));
}

TEST_F(WindowManagerTest, ImagesFollowTheStackingOrder) {
    Window& a = shown(7, 0, 0);
    Window& b = shown(7, 10, 0);
    // Presented but not shown, so it must be missing from the images, which count two.
    Window* hidden = windows->create(7, 0, 0, 5, 5, nullptr, 0);
    windows->present(*hidden);
    WindowImage images[4];
    ASSERT_EQ(windows->images(images, 4), 2u);
    EXPECT_EQ(images[0].pixels, a.front.pixels);
    EXPECT_EQ(images[1].pixels, b.front.pixels);
    // Window b starts at x = 10, so only a lies under this point.
    windows->pointer(1, 1, MOUSE_BUTTON_LEFT, PointerAction::Down);  // a's frame: raised
    ASSERT_EQ(windows->images(images, 4), 2u);
    EXPECT_EQ(images[1].pixels, a.front.pixels);
    // The second argument is the room in the array: two windows are visible, but just one image
    // may be written.
    EXPECT_EQ(windows->images(images, 1), 1u);
}

TEST_F(WindowManagerTest, CaptionsAreCutAtACharacterBoundary) {
    // The text is exactly kCaptionBytes long, but the terminator needs one byte, so a plain cut
    // would keep the first byte of the two-byte character. The whole character has to go.
    std::string caption(Window::kCaptionBytes - 2, 'a');
    caption += "\xc3\xa9";  // a two-byte character across the end
    Window* w = windows->create(7, 0, 0, 1, 1, caption.data(), caption.size());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->caption), std::string(Window::kCaptionBytes - 2, 'a'));
    windows->setCaption(*w, "Kelvo", 5);
    EXPECT_STREQ(w->caption, "Kelvo");
}

}  // namespace
}  // namespace tarn::core
