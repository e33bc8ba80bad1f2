/*
 * Draws the engine's board the slow, direct way: renderView turns each occupied board slot into
 * one rectangle per tile, and blendRect clips and mixes it into the view. Slots are drawn in index
 * order, so later ones blend over earlier ones.
 */
#include "bench/vantrel/plain_renderer.h"

#include <string.h>

#include "vantrel/engine/scene_board.h"

namespace VantrelPlain {

void blendRect(uint8_t* view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep) {
    int32_t x1 = x + w;
    int32_t y1 = y + h;
    if (x1 < 0 || y1 < 0) return;
    if (x > 256 || y > 256) return;
    const int32_t x0 = x < 0 ? 0 : x;
    const int32_t y0 = y < 0 ? 0 : y;
    if (x1 > 256) x1 = 256;
    if (y1 > 256) y1 = 256;
    // Both products round down, so the sum fits a byte: at keep 0xD000, white over white gives 207
    // + 47 = 254.
    const uint32_t cB = ((color & 0xFF) * (65536 - keep)) >> 16;
    const uint32_t cG = (((color >> 8) & 0xFF) * (65536 - keep)) >> 16;
    const uint32_t cR = (((color >> 16) & 0xFF) * (65536 - keep)) >> 16;
    for (int32_t row = y0; row < y1; ++row) {
        for (int32_t col = x0; col < x1; ++col) {
            const int32_t i = (row * 256 + col) * 4;
            view[i] = static_cast<uint8_t>(((view[i] * keep) >> 16) + cB);
            view[i + 1] = static_cast<uint8_t>(((view[i + 1] * keep) >> 16) + cG);
            view[i + 2] = static_cast<uint8_t>(((view[i + 2] * keep) >> 16) + cR);
        }
    }
}

void renderView(uint8_t* view) {
    using namespace Vantrel;
    memset(view, 0xFF, 256 * 256 * 4);
    const int32_t startX = (tilesX / 2) * -boardWidth;
    const int32_t startY = (tilesY / 2) * -boardHeight;
    for (int32_t slot = 0; slot < BOARD_SIZE; ++slot) {
        const BoardItem& item = board[slot];
        // Skipped before the divisions by item.z, which must not be zero for an occupied slot.
        if (item.width == BOARD_FREE) continue;
        for (int32_t tx = 0; tx < tilesX; ++tx) {
            const int32_t ox = startX + tx * boardWidth;
            for (int32_t ty = 0; ty < tilesY; ++ty) {
                const int32_t oy = startY + ty * boardHeight;
                // Only the position is divided by depth, not the size. Division truncates toward
                // zero: -50 / 100 gives 0, so X is 128.
                const int32_t X = (ox + item.x) / item.z + 128;
                const int32_t Y = (oy + item.y) / item.z + 128;
                blendRect(view, X, Y, item.width, item.height, static_cast<uint32_t>(item.color), 0xD000);
            }
        }
    }
}

}  // namespace VantrelPlain
