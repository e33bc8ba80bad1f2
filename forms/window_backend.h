// What the toolkit needs of a window system: windows with a surface of
// 32-bit pixels covering the outer frame, presenting, and window events.
// The Tarn machine's kernel is one such system; tests bring their own.
#pragma once

#include <stdint.h>

namespace tarn {
namespace forms {

struct WindowSurface {
    uint32_t id = 0;
    uint32_t handle = 0;         // the surface's shared region, if any
    uint32_t* pixels = nullptr;  // outerWidth * outerHeight pixels, row after row
    int outerWidth = 0;
    int outerHeight = 0;
};

struct WindowEvent {
    enum Kind { Close, MouseDown, MouseUp, MouseMove, Moved };
    Kind kind = Close;
    uint32_t window = 0;
    int x = 0;  // client coordinates for mouse events, outer position for Moved
    int y = 0;
    int button = 0;
};

class WindowBackend {
public:
    virtual ~WindowBackend() {}

    // A hidden window; false when the system refuses it.
    virtual bool create(int x, int y, int clientWidth, int clientHeight, const char* caption,
                        WindowSurface* surface) = 0;
    // A new surface for a new client size; the old one is gone afterwards.
    virtual bool resize(WindowSurface* surface, int clientWidth, int clientHeight) = 0;
    virtual void destroy(WindowSurface* surface) = 0;
    virtual void setCaption(uint32_t window, const char* caption) = 0;
    virtual void move(uint32_t window, int x, int y) = 0;
    virtual void show(uint32_t window, bool visible) = 0;
    // Puts the surface's current picture on screen. True when the window
    // system paces presents itself (the call returns at the screen's next
    // refresh), so the toolkit hands over every picture at once.
    virtual bool present(uint32_t window) = 0;

    // Waits at most timeoutMs (0 = do not wait, negative = no limit) for a
    // window event; false when none came.
    virtual bool waitEvent(WindowEvent* event, int timeoutMs) = 0;
    // Milliseconds on a steady clock.
    virtual uint64_t nowMs() = 0;
};

// The window system Application::Initialize uses when none was installed;
// defined by the hosted backend, absent where it is not linked.
WindowBackend* makeDefaultWindowBackend() __attribute__((weak));

}  // namespace forms
}  // namespace tarn
