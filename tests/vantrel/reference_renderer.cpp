/*
 * Draws the board with plain scalar loops: each taken slot is repeated over the grid of copies,
 * its position divided by its depth and centred on 128, and the rectangle blended pixel by pixel.
 * Board and settings are read from the engine's globals during the call, so they must not change
 * between two drawings that are to be compared.
 */
#include "tests/vantrel/reference_renderer.h"

#include <algorithm>

#include "vantrel/engine/scene_board.h"

namespace VantrelReference {

View whiteView() { return View(256 * 256 * 4, 0xFF); }

void blendRect(View& view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep) {
    const uint32_t channel[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    // Every pixel of the rectangle that lies in the view, nothing else.
    const int64_t top = y < 0 ? 0 : y, bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, 256);
    // The 64-bit sum keeps a far edge beyond INT32_MAX from wrapping; an x past the view leaves
    // left >= right and draws nothing.
    const int64_t left = x < 0 ? 0 : x, right = std::min<int64_t>(static_cast<int64_t>(x) + w, 256);
    for (int64_t row = top; row < bottom; ++row) {
        for (int64_t col = left; col < right; ++col) {
            uint8_t* p = &view[static_cast<size_t>((row * 256 + col) * 4)];
            // Both products are floored separately: white with keep 0xD000 and channel 0xDD gives
            // 207 + 41 = 248. The fourth byte stays as it was.
            for (int b = 0; b < 3; ++b)
                p[b] = static_cast<uint8_t>(((p[b] * keep) >> 16) + ((channel[b] * (65536 - keep)) >> 16));
        }
    }
}

namespace {

// Board arithmetic is 32-bit two's complement: sums and products wrap.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t add(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t mul(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

}  // namespace

void renderView(View& view) {
    view.assign(256 * 256 * 4, 0xFF);
    const int32_t startX = mul(Vantrel::tilesX / 2, mul(Vantrel::boardWidth, -1));
    const int32_t startY = mul(Vantrel::tilesY / 2, mul(Vantrel::boardHeight, -1));
    for (const Vantrel::BoardItem& item : Vantrel::board) {
        // Skips free slots before their z is used as a divisor.
        if (item.width == -1) continue;
        for (int32_t tx = 0; tx < Vantrel::tilesX; ++tx) {
            const int32_t ox = add(startX, mul(tx, Vantrel::boardWidth));
            for (int32_t ty = 0; ty < Vantrel::tilesY; ++ty) {
                const int32_t oy = add(startY, mul(ty, Vantrel::boardHeight));
                // Each sum may wrap, but the division truncates: -7 at depth -3 gives 2, hence
                // 130.
                const int32_t X = add(add(ox, item.x) / item.z, 128);
                const int32_t Y = add(add(oy, item.y) / item.z, 128);
                blendRect(view, X, Y, item.width, item.height, static_cast<uint32_t>(item.color), 0xD000);
            }
        }
    }
}

}  // namespace VantrelReference
