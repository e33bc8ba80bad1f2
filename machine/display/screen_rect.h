// A rectangle of screen pixels and a set of them still to be sent.
#pragma once

#include <stddef.h>

#include <vector>

namespace tarn::display {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(const ScreenRect& o) const {
        return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h;
    }
    bool operator==(const ScreenRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The parts of the screen a client has not yet been sent. Rectangles inside
// another are dropped; past a limit the set collapses to its bounding box,
// so a slow client costs bounded memory and gets one larger update.
class DirtyRegion {
public:
    static constexpr size_t kMaxRects = 48;

    void add(const ScreenRect& r);
    void clear() { rects_.clear(); }
    bool empty() const { return rects_.empty(); }
    const std::vector<ScreenRect>& rects() const { return rects_; }

private:
    std::vector<ScreenRect> rects_;
};

}  // namespace tarn::display
