// The Vantrel frame renderer: scrolls the board and draws it into a
// 256 x 256 view of 4-byte pixels (blue, green, red, fourth byte; rows
// 1024 bytes apart), and the window program's scene cycle.
#pragma once

#include <stdint.h>

#include "vantrel/engine/row_sink.h"

namespace Vantrel {

constexpr int32_t VIEW_SIZE = 256;                          // pixels across and down
constexpr uint32_t VIEW_BYTES = VIEW_SIZE * VIEW_SIZE * 4;  // 0x40000
constexpr uint32_t VIEW_KEEP = 0xD000;                      // weight of the old pixel, 65536ths

// Scene-cycle state of stepFrame; starts at 1, 301, true and is never reset
// by the engine.
extern int32_t sceneIndex;
extern int32_t sceneCountdown;
extern bool firstFrame;

// Sets all 0x40000 bytes of the view to 0xFF.
void clearView(uint8_t* view);

// Blends a w x h rectangle of colour `color` at (x, y) into the view,
// clipped to it. keep (0..65536) is the old pixel's weight in 65536ths; the
// fourth byte of each pixel is left alone.
void blendRect(uint8_t* view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep);

// One scroll step of every used item, with wrap-around.
void scrollBoard();

// Clears the view and draws every copy of every used item, in slot order.
void renderView(uint8_t* view);

// Draws the same frame as renderView and hands its rows to the sink as
// they are finished, from the top down; every row exactly once.
void renderRows(RowSink& sink);

// One frame of the window program: scene countdown, scroll, render.
void stepFrame(uint8_t* view);

}  // namespace Vantrel
