// Windows on the PC: the shared window manager (kernel_core) with surfaces
// mapped into their owners, window events as kernel messages, presents
// answered at the screen's 60 Hz refresh from the PIT, the PS/2 pointer,
// and the screen composed by screen_compositor.h.
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

// After the framebuffer: the compositor and the mouse.
void initializeWindows();
bool isWindowCall(uint32_t number);
// SYS_WINDOW_*: the call's result (a present returns at the next refresh).
uint32_t windowCall(Process& p, uint32_t number, uint32_t a, uint32_t b, uint32_t c);
// Every timer tick: at each refresh boundary, the screen is recomposed and
// the waiting presents are answered.
void windowsTick();
// One mouse packet: movement in screen directions, buttons held now.
void pointerMoved(int dx, int dy, uint8_t buttons);
// Before p's address space goes: its windows go, its present no longer waits.
void windowsProcessEnded(Process& p);

}  // namespace kernel
