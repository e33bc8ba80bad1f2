#include "tests/vantrel/reference_renderer.h"

#include <algorithm>

#include "vantrel/engine/scene_board.h"

namespace VantrelReference {

View whiteView() { return View(256 * 256 * 4, 0xFF); }

void blendRect(View& view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep) {
    const uint32_t channel[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    // Every pixel of the rectangle that lies in the view, nothing else.
    const int64_t top = y < 0 ? 0 : y, bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, 256);
    const int64_t left = x < 0 ? 0 : x, right = std::min<int64_t>(static_cast<int64_t>(x) + w, 256);
    for (int64_t row = top; row < bottom; ++row) {
        for (int64_t col = left; col < right; ++col) {
            uint8_t* p = &view[static_cast<size_t>((row * 256 + col) * 4)];
            for (int b = 0; b < 3; ++b)
                p[b] = static_cast<uint8_t>(((p[b] * keep) >> 16) + ((channel[b] * (65536 - keep)) >> 16));
        }
    }
}

void renderView(View& view) {
    view.assign(256 * 256 * 4, 0xFF);
    const int32_t startX = (Vantrel::tilesX / 2) * -Vantrel::boardWidth;
    const int32_t startY = (Vantrel::tilesY / 2) * -Vantrel::boardHeight;
    for (const Vantrel::BoardItem& item : Vantrel::board) {
        if (item.width == -1) continue;
        for (int32_t tx = 0; tx < Vantrel::tilesX; ++tx) {
            const int32_t ox = startX + tx * Vantrel::boardWidth;
            for (int32_t ty = 0; ty < Vantrel::tilesY; ++ty) {
                const int32_t oy = startY + ty * Vantrel::boardHeight;
                const int32_t X = (ox + item.x) / item.z + 128;
                const int32_t Y = (oy + item.y) / item.z + 128;
                blendRect(view, X, Y, item.width, item.height, static_cast<uint32_t>(item.color), 0xD000);
            }
        }
    }
}

}  // namespace VantrelReference
