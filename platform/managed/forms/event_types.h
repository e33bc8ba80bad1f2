// What the toolkit hands to WndProc and the mouse handlers.
#pragma once

#include <stdint.h>

#include "platform/managed/object.h"

namespace System {
namespace Tarn {
namespace Forms {

enum MessageType {
    WM_PAINT = 1,
    WM_CLOSE = 2,
    WM_MOUSEMOVE = 3,
    WM_MOUSEDOWN = 4,
    WM_MOUSEUP = 5,
    WM_ACTIVATE = 6,
    WM_DEACTIVATE = 7,
};

// Where a point of a window lies, as NCHitTest answers.
enum HitTest {
    HT_NOWHERE = 0,
    HT_CLIENT = 1,
    HT_CAPTION = 2,
    HT_CLOSE = 3,
    HT_BORDER = 4,
};

// A mouse event: x and y relative to the control's client area (the
// window's outer frame for the non-client handlers); button bits 1 left,
// 2 right, 4 middle.
class MouseEventArgs : public EventArgs {
public:
    MouseEventArgs(int32_t x, int32_t y, int32_t buttons) : x(x), y(y), buttons(buttons) {}
    int32_t x;
    int32_t y;
    int32_t buttons;
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
