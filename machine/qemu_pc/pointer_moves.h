// The page's pointer is absolute; a PS/2 mouse only moves. This turns each
// wanted position into the relative motion that takes the PC's pointer
// there, starting with a long move into the top-left corner (where the PC
// stops it) so that the position is known from then on.
#pragma once

#include <vector>

namespace tarn {

struct PointerMove {
    int dx;
    int dy;
};

class PointerMoves {
public:
    // Far enough to reach the corner from anywhere on any screen.
    static constexpr int kHomeDistance = 4096;

    // The moves to (x, y), clamped to the screen's width * height.
    std::vector<PointerMove> moveTo(int x, int y, int width, int height);
    // The PC rebooted: where its pointer is is not known any more.
    void forget() { known_ = false; }

private:
    bool known_ = false;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace tarn
