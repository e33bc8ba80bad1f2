#include "machine/display/screen_rect.h"

#include <algorithm>

namespace tarn::display {

void DirtyRegion::add(const ScreenRect& r) {
    if (r.empty()) return;
    for (const ScreenRect& have : rects_)
        if (have.contains(r)) return;
    rects_.erase(std::remove_if(rects_.begin(), rects_.end(), [&](const ScreenRect& have) { return r.contains(have); }),
                 rects_.end());
    rects_.push_back(r);
    if (rects_.size() <= kMaxRects) return;
    int x0 = rects_[0].x, y0 = rects_[0].y, x1 = x0 + rects_[0].w, y1 = y0 + rects_[0].h;
    for (const ScreenRect& have : rects_) {
        x0 = std::min(x0, have.x);
        y0 = std::min(y0, have.y);
        x1 = std::max(x1, have.x + have.w);
        y1 = std::max(y1, have.y + have.h);
    }
    rects_.assign(1, ScreenRect{x0, y0, x1 - x0, y1 - y0});
}

}  // namespace tarn::display
