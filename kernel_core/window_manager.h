// The machine's windows: their records and stacking order, their surfaces
// and front images, the caption bar's and close box's hit tests, dragging,
// and the pointer events sent to a window's owner. The frame geometry and
// the event codes are the toolkit's (window_frame.h, hosted_windows.h).
//
// The manager takes no memory of its own beyond its fixed tables: pixel
// buffers come from the kernel's WindowMemory, events go out through its
// WindowEvents.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernel_core/compositor.h"

namespace tarn {
namespace core {

// A buffer of 32-bit pixels the kernel gave: contiguous in the kernel's
// view, zeroed.
struct WindowPixels {
    uint32_t handle = 0;         // the kernel's name for it (a region handle for surfaces)
    uint32_t* pixels = nullptr;  // null when there is none
    size_t bytes = 0;
};

class WindowMemory {
public:
    // A surface for owner's window: a shared region the owner maps by its handle.
    virtual bool allocateSurface(uint32_t owner, size_t bytes, WindowPixels& out) = 0;
    // A front image, what the screen shows: the kernel's alone.
    virtual bool allocateFront(size_t bytes, WindowPixels& out) = 0;
    // The window let go of it (the owner may still have a surface mapped).
    virtual void releaseSurface(const WindowPixels& surface) = 0;
    virtual void releaseFront(const WindowPixels& front) = 0;

protected:
    ~WindowMemory() = default;
};

class WindowEvents {
public:
    // An event message (from the kernel) to a window's owner.
    virtual void windowEvent(uint32_t owner, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3) = 0;
    // A window was created, destroyed, moved, resized, shown, hidden,
    // raised, re-captioned or presented.
    virtual void windowsChanged() = 0;

protected:
    ~WindowEvents() = default;
};

enum class PointerAction : uint8_t { Down, Up, Move };

struct Window {
    static constexpr size_t kCaptionBytes = 256;  // with the terminating zero

    uint32_t id = 0;  // 0 = slot unused
    uint32_t owner = 0;
    int x = 0, y = 0;
    int clientWidth = 0, clientHeight = 0;
    char caption[kCaptionBytes] = {};  // UTF-8, cut at a character boundary
    bool visible = false;
    uint64_t presentCount = 0;
    WindowPixels surface;                 // drawn by the owner; surface.handle is its region
    WindowPixels front;                   // what the screen shows; no pixels before the first present
    int frontWidth = 0, frontHeight = 0;  // outer size of the front image

    int outerWidth() const;
    int outerHeight() const;
    bool presented() const { return front.pixels != nullptr; }
};

// The stacking order, bottom first: for (const Window* w : manager.stack()).
struct WindowStack {
    Window* const* first;
    size_t count;
    Window* const* begin() const { return first; }
    Window* const* end() const { return first + count; }
    size_t size() const { return count; }
};

class WindowManager {
public:
    static constexpr size_t kMaxWindows = 256;
    static constexpr size_t kMaxWindowsPerOwner = 64;

    WindowManager(WindowMemory& memory, WindowEvents& events) : memory_(&memory), events_(&events) {}
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool validClientSize(int w, int h);

    // A hidden window on top of the stack with an all-zero surface, or null
    // (bad size, too many windows, no memory). caption may be null.
    Window* create(uint32_t owner, int x, int y, int w, int h, const char* caption, size_t captionLength);
    Window* find(uint32_t id);
    const Window* find(uint32_t id) const;
    // Gives the window a new all-zero surface (the old one is released). The
    // front image keeps the old picture until the next present.
    bool resize(Window& w, int clientWidth, int clientHeight);
    // Copies the surface to the front image (made or remade to the outer size).
    bool present(Window& w);
    void move(Window& w, int x, int y);
    void show(Window& w, bool visible);
    void setCaption(Window& w, const char* caption, size_t length);
    // Removes it, releasing its surface and front image.
    bool destroy(uint32_t id);
    // Removes every window of the owner; how many went.
    size_t destroyOwnedBy(uint32_t owner);
    // Sends MSG_WINDOW_CLOSE to the owner (the window stays).
    bool requestClose(uint32_t id);

    // A pointer event in screen coordinates: a press raises the window under
    // it; on the close box it asks the owner to close, on the caption bar it
    // starts a drag (moves follow, MSG_WINDOW_MOVED each), in the client area
    // it captures the pointer for the window until the release.
    void pointer(int x, int y, int button, PointerAction action);

    WindowStack stack() const { return WindowStack{stack_, count_}; }
    size_t count() const { return count_; }
    // The visible, presented windows' front images, bottom first, for
    // compose(); at most capacity of them. Returns how many.
    size_t images(WindowImage* out, size_t capacity) const;

private:
    Window* topmostAt(int x, int y);
    void raise(Window& w);
    void remove(size_t stackIndex);
    void clientEvent(Window& w, uint32_t code, int x, int y, int button);

    WindowMemory* memory_;
    WindowEvents* events_;
    Window slots_[kMaxWindows];
    Window* stack_[kMaxWindows] = {};
    size_t count_ = 0;
    uint32_t nextId_ = 1;

    uint32_t dragging_ = 0;  // window dragged by its caption bar
    int dragDx_ = 0, dragDy_ = 0;
    uint32_t captured_ = 0;  // window that got a press in its client area
    int capturedButton_ = 0;
};

}  // namespace core
}  // namespace tarn
