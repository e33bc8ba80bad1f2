// Windows on the Tarn machine: calls for the GUI toolkit, and the event
// messages the kernel sends to a window's owner thread.
//
// A window has an owner thread, an id, a position (x, y of the outer frame on
// the 800x600 screen), a client size, a caption (UTF-8), a visible flag and a
// place in the stacking order. Its pixels live in a surface: a shared region
// covering the whole outer frame (window_frame.h), 32-bit pixels 0xAARRGGBB
// (bytes B, G, R, A), row after row, outerWidth pixels per row. The toolkit
// draws frame, caption bar, close box and client area into it itself and
// calls tarnhost_window_present; the kernel then copies the surface to the
// window's front image, which is what the screen shows. A new window is
// hidden and shows nothing until its first present.
//
// All calls return 0 on success and non-zero on failure (no such window, not
// the caller's window, bad size).
#pragma once

#include <stdint.h>

#include "machine/tarnapi/window_frame.h"

// Event messages (MessageInfo.code) sent by the kernel (from = 0) to the
// owner thread of a window. arg1 is always the window id.
enum : uint32_t {
    // The close box was clicked or `close-window ID` was given. The kernel
    // does not close the window itself.
    MSG_WINDOW_CLOSE = 0x1000,
    // Pointer events inside the client area: arg2 = packed client x/y
    // (tarnhost_event_x / tarnhost_event_y), arg3 = button.
    MSG_WINDOW_MOUSE_DOWN = 0x1001,
    MSG_WINDOW_MOUSE_UP = 0x1002,
    MSG_WINDOW_MOUSE_MOVE = 0x1003,
    // The window was dragged by its caption bar: arg2 = packed new outer x/y.
    MSG_WINDOW_MOVED = 0x1004,
};

// Mouse buttons in arg3 of the mouse events.
enum : uint32_t {
    MOUSE_BUTTON_NONE = 0,
    MOUSE_BUTTON_LEFT = 1,
    MOUSE_BUTTON_RIGHT = 2,
    MOUSE_BUTTON_MIDDLE = 3,
};

// Packing of two signed 16-bit coordinates into one message argument.
inline uint32_t tarnhost_pack_xy(int x, int y) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(x))) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
inline int tarnhost_event_x(uint32_t packed) { return static_cast<int16_t>(packed & 0xFFFF); }
inline int tarnhost_event_y(uint32_t packed) { return static_cast<int16_t>(packed >> 16); }

// Creates a hidden window owned by the calling thread. On success *windowId
// and *surface (a region handle for TarnAPI::MemoryMap::map, of
// outerWidth * outerHeight * 4 bytes) are set. The surface starts all zero.
// caption may be null. Client sizes are 1..kMaxClientWidth/Height.
int tarnhost_window_create(int x, int y, int clientWidth, int clientHeight, const char* caption, uint32_t* windowId,
                           uint32_t* surface);
int tarnhost_window_set_caption(uint32_t windowId, const char* caption);
// Moves the outer frame's top-left corner to (x, y); may be off screen.
int tarnhost_window_move(uint32_t windowId, int x, int y);
// Gives the window a new surface of the new size (the old handle is dropped:
// unmap it). The front image keeps the old picture until the next present.
int tarnhost_window_resize(uint32_t windowId, int clientWidth, int clientHeight, uint32_t* surface);
int tarnhost_window_show(uint32_t windowId, int visible);
// Copies the surface to the front image. The screen shows it from its next
// refresh on; with the machine's default pacing the call returns at that
// refresh (and sets *paced to 1), with --present immediate at once (0).
int tarnhost_window_present(uint32_t windowId, int* paced = nullptr);
// Removes the window. All of a process's windows go when it ends.
int tarnhost_window_destroy(uint32_t windowId);
