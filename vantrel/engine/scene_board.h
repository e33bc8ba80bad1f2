// The Vantrel scene board: up to 256 translucent rectangles on a wrapping
// plane, the settings that say how the board scrolls and repeats, and the
// generator that fills the board with one of six fixed scenes.
//
// The engine state is module-level: each program has exactly one engine.
// Integer arithmetic only; nothing is allocated.
#pragma once

#include <stdint.h>

namespace Vantrel {

// One rectangle. width == -1 marks a free slot.
struct BoardItem {
    int32_t x;       // position across, board units; wraps at boardWidth
    int32_t y;       // position down, board units; wraps at boardHeight
    int32_t z;       // depth (8..1600 from the generator)
    int32_t width;   // drawn width in view pixels (already divided by depth)
    int32_t height;  // drawn height in view pixels
    int32_t color;   // 0x..RRGGBB; bits 24-31 are ignored by the renderer
};

constexpr int32_t BOARD_SIZE = 256;
constexpr int32_t BOARD_FREE = -1;
constexpr int32_t SCENE_COUNT = 6;

// Slot order is drawing order: slot 0 is drawn first.
extern BoardItem board[BOARD_SIZE];

// Settings; zero until the first scene is built.
extern int32_t nextItem;                 // slot the next addItem fills (0..256)
extern int32_t speedX, speedY;           // board units added per scroll step
extern int32_t boardWidth, boardHeight;  // wrap masks + 1 (powers of two; 0 = no wrap)
extern int32_t tilesX, tilesY;           // copies of the board drawn across and down

// The six settings in one record, in the order above.
struct BoardSettings {
    int32_t speedX, speedY;
    int32_t boardWidth, boardHeight;
    int32_t tilesX, tilesY;
};
BoardSettings currentSettings();
void applySettings(const BoardSettings& settings);

// Everything the frames depend on: every slot, nextItem and the settings.
// Saved and put back whole, to draw the same frames again.
struct BoardState {
    BoardItem items[BOARD_SIZE];
    int32_t nextItem;
    BoardSettings settings;
};
void saveBoard(BoardState& state);
void restoreBoard(const BoardState& state);

// Frees all 256 slots; leaves the other fields, nextItem and the settings.
void clearBoard();

// Throws away the current scene and builds scene n % 6. A negative
// remainder leaves the board empty and the settings as they were.
void makeScene(int n);

// clearBoard(), then makeScene(1): how both front ends start.
void startScenes();

// ((0x9900/(z+1)) << 16) | ((0xAA00/(z+1)) << 8) | 0xDD, quotients unclamped.
uint32_t depthColor(int z);

// Fills board[nextItem] and advances nextItem; drops the item when the
// board is full.
void addItem(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, uint32_t color);

}  // namespace Vantrel
