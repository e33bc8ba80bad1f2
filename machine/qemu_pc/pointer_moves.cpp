/*
 * Turns absolute positions into relative moves from the last one; when the position is unknown it
 * homes first, so (10, 5) gives (-4096, -4096) and then (10, 5).
 */
#include "machine/qemu_pc/pointer_moves.h"

namespace tarn {

namespace {

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

std::vector<PointerMove> PointerMoves::moveTo(int x, int y, int width, int height) {
    // A width of 0 leaves only x = 0.
    x = clamp(x, 0, width > 0 ? width - 1 : 0);
    y = clamp(y, 0, height > 0 ? height - 1 : 0);
    std::vector<PointerMove> moves;
    if (!known_) {
        moves.push_back(PointerMove{-kHomeDistance, -kHomeDistance});
        known_ = true;
        x_ = 0;
        y_ = 0;
    }
    if (x != x_ || y != y_) moves.push_back(PointerMove{x - x_, y - y_});
    x_ = x;
    y_ = y;
    return moves;
}

}  // namespace tarn
