#include "machine/display/screen_differ.h"

#include <string.h>

#include <algorithm>

namespace tarn::display {

std::vector<ScreenRect> ScreenDiffer::diff(const uint8_t* before, const uint8_t* after, int width, int height) const {
    std::vector<ScreenRect> out;
    if (width <= 0 || height <= 0) return out;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const int columns = (width + tile_ - 1) / tile_;
    std::vector<char> changed(columns);
    // Rectangles that reach the bottom of the previous band and may grow.
    std::vector<size_t> open;
    std::vector<size_t> nextOpen;

    for (int y0 = 0; y0 < height; y0 += tile_) {
        const int y1 = std::min(height, y0 + tile_);
        std::fill(changed.begin(), changed.end(), 0);
        bool any = false;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* a = before + y * rowBytes;
            const uint8_t* b = after + y * rowBytes;
            if (memcmp(a, b, rowBytes) == 0) continue;
            any = true;
            for (int c = 0; c < columns; ++c) {
                if (changed[c]) continue;
                const size_t from = static_cast<size_t>(c) * tile_ * 3;
                const size_t len = static_cast<size_t>(std::min(tile_, width - c * tile_)) * 3;
                if (memcmp(a + from, b + from, len) != 0) changed[c] = 1;
            }
        }
        nextOpen.clear();
        if (any) {
            for (int c = 0; c < columns;) {
                if (!changed[c]) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < columns && changed[end]) ++end;
                const int x = c * tile_;
                const int w = std::min(width, end * tile_) - x;
                bool grown = false;
                for (size_t i : open) {
                    ScreenRect& r = out[i];
                    if (r.x == x && r.w == w && r.y + r.h == y0) {
                        r.h += y1 - y0;
                        nextOpen.push_back(i);
                        grown = true;
                        break;
                    }
                }
                if (!grown) {
                    out.push_back(ScreenRect{x, y0, w, y1 - y0});
                    nextOpen.push_back(out.size() - 1);
                }
                c = end;
            }
        }
        open.swap(nextOpen);
    }
    return out;
}

}  // namespace tarn::display
