// The frame renderer: scroll step, clearing, rectangle blending, drawing
// every copy of the board, and the window program's scene cycle.
#include "vantrel/engine/frame_renderer.h"

#include <stdint.h>
#include <string.h>

#include "vantrel/engine/band_compositor.h"
#include "vantrel/engine/depth_divider.h"
#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/scene_board.h"

namespace Vantrel {

int32_t sceneIndex = 1;
int32_t sceneCountdown = 301;
bool firstFrame = true;

namespace {

constexpr int32_t kCentre = VIEW_SIZE / 2;
constexpr int32_t kRowBytes = VIEW_SIZE * 4;
constexpr int32_t kSceneFrames = 600;

// Board arithmetic is 32-bit two's complement: sums wrap.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The board offsets v (copy offset plus item position) whose projection
// v / z + 128 puts a span of `size` pixels over at least one view pixel.
// With z > 0 and truncating division, the span's far edge passes 0 exactly
// when v >= (-128 - size) * z + 1, and its start stays below 256 exactly
// when v <= 128 * z - 1; testing v against these bounds spares the
// division for the many copies that miss the view.
struct AxisWindow {
    int64_t low, high;

    static AxisWindow of(int32_t z, int32_t size) {
        if (z <= 0) return {INT64_MIN, INT64_MAX};  // no shortcut: divide and clip
        return {(-static_cast<int64_t>(kCentre) - size) * z + 1, static_cast<int64_t>(kCentre) * z - 1};
    }
    bool holds(int32_t v) const { return v >= low && v <= high; }
};

// Rounds down; b > 0. Board sizes are powers of two, where an arithmetic
// shift rounds down without a division.
int64_t floorDiv(int64_t a, int64_t b) {
    if ((b & (b - 1)) == 0) return a >> __builtin_ctzll(static_cast<uint64_t>(b));
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The copies t in [first, end) along one axis whose offset
// start + t * step + pos may lie in the window; none outside does. When no
// offset wraps around 32 bits and the step is positive the offsets rise
// with t, so the range is worked out with two divisions instead of a test
// per copy; otherwise it is every copy.
struct CopyRange {
    int32_t first, end;

    static CopyRange of(int32_t tiles, int32_t step, int32_t pos, const AxisWindow& window) {
        const CopyRange all = {0, tiles};
        if (tiles <= 0 || step <= 0 || window.low == INT64_MIN) return all;
        const int64_t v0 = (tiles / 2) * -static_cast<int64_t>(step) + pos;
        const int64_t vLast = v0 + static_cast<int64_t>(tiles - 1) * step;
        if (v0 < INT32_MIN || vLast > INT32_MAX) return all;
        const int64_t first = -floorDiv(v0 - window.low, step);  // ceiling of (low - v0) / step
        const int64_t last = floorDiv(window.high - v0, step);
        CopyRange r;
        r.first = static_cast<int32_t>(first < 0 ? 0 : (first > tiles ? tiles : first));
        r.end = static_cast<int32_t>(last < 0 ? 0 : (last >= tiles ? tiles : last + 1));
        if (r.end < r.first) r.end = r.first;
        return r;
    }
};

// A span of view pixels along one axis, [first, end).
struct Span {
    int32_t first, end;

    // The pixels of a span of `size` from `start` that lie in the view;
    // false when there are none. The far end is worked out in 64 bits, so
    // no start and size can overflow.
    static bool clip(int32_t start, int32_t size, Span& span) {
        const int64_t end = static_cast<int64_t>(start) + size;
        if (size <= 0 || end <= 0 || start >= VIEW_SIZE) return false;
        span.first = start < 0 ? 0 : start;
        span.end = end > VIEW_SIZE ? VIEW_SIZE : static_cast<int32_t>(end);
        return true;
    }
};

// What an item's depth, size and colour give, which stays the same from
// frame to frame while only its position scrolls: the divider, the view
// windows of both axes and the colour terms. Kept per slot and worked out
// again whenever one of the four changes.
struct ItemShape {
    int32_t z = 0, width = 0, height = 0, color = 0;
    bool known = false;
    DepthDivider depth;
    AxisWindow across = {0, 0}, down = {0, 0};
    BlendTerms terms = {};

    void update(const BoardItem& item) {
        if (known && item.z == z && item.width == width && item.height == height && item.color == color) return;
        known = true;
        z = item.z;
        width = item.width;
        height = item.height;
        color = item.color;
        depth = DepthDivider(z);
        across = AxisWindow::of(z, width);
        down = AxisWindow::of(z, height);
        terms = makeBlendTerms(static_cast<uint32_t>(color), VIEW_KEEP);
    }
};

ItemShape shapes[BOARD_SIZE];

// Calls draw(x0, y0, x1, y1, terms) for every copy of every used item that covers a view
// pixel, with the copy clipped to the view, in drawing order: items in
// slot order, copies across in the outer loop, copies down in the inner
// loop. Copies that cover nothing draw nothing, so leaving them out
// changes no byte.
template <typename Draw>
bool forEachCopy(Draw draw) {
    // The settings, read once: draw may change any global memory as far as
    // the compiler can tell.
    const int32_t tilesAcross = tilesX, tilesDown = tilesY;
    const int32_t stepX = boardWidth, stepY = boardHeight;
    const int32_t startX = wrapMul(tilesAcross / 2, wrapMul(stepX, -1));
    const int32_t startY = wrapMul(tilesDown / 2, wrapMul(stepY, -1));
    for (int32_t slot = 0; slot < BOARD_SIZE; ++slot) {
        const BoardItem& item = board[slot];
        // Free slots (width -1) and empty items cover no pixel anywhere.
        if (item.width <= 0 || item.height <= 0) continue;
        ItemShape& shape = shapes[slot];
        shape.update(item);
        const CopyRange columns = CopyRange::of(tilesAcross, stepX, item.x, shape.across);
        if (columns.first == columns.end) continue;
        const CopyRange rows = CopyRange::of(tilesDown, stepY, item.y, shape.down);
        if (rows.first == rows.end) continue;
        for (int32_t tx = columns.first; tx < columns.end; ++tx) {
            const int32_t vx = wrapAdd(wrapAdd(startX, wrapMul(tx, stepX)), item.x);
            // A copy column that misses the view draws nothing for any ty.
            if (!shape.across.holds(vx)) continue;
            Span x;
            if (!Span::clip(shape.depth.divide(vx) + kCentre, shape.width, x)) continue;
            for (int32_t ty = rows.first; ty < rows.end; ++ty) {
                const int32_t vy = wrapAdd(wrapAdd(startY, wrapMul(ty, stepY)), item.y);
                if (!shape.down.holds(vy)) continue;
                Span y;
                if (!Span::clip(shape.depth.divide(vy) + kCentre, shape.height, y)) continue;
                if (!draw(x.first, y.first, x.end, y.end, shape.terms)) return false;
            }
        }
    }
    return true;
}

// The frame's rectangles, gathered for one pass over the view.
BandCompositor compositor;

}  // namespace

void clearView(uint8_t* view) { memset(view, 0xFF, VIEW_BYTES); }

void blendRect(uint8_t* view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, uint32_t keep) {
    // Rejecting a far edge below 0 or a start beyond 256 and then clipping
    // leaves on each axis exactly the pixels that Span::clip keeps.
    Span across, down;
    if (!Span::clip(x, w, across) || !Span::clip(y, h, down)) return;
    const BlendTerms terms = makeBlendTerms(color, keep);
    blendBlock(view + down.first * kRowBytes + across.first * 4, across.end - across.first, down.end - down.first,
               kRowBytes, terms);
}

void scrollBoard() {
    const int32_t maskX = wrapAdd(boardWidth, -1);
    const int32_t maskY = wrapAdd(boardHeight, -1);
    for (BoardItem& item : board) {
        if (item.width == BOARD_FREE) continue;
        item.x = wrapAdd(item.x, speedX) & maskX;
        item.y = wrapAdd(item.y, speedY) & maskY;
    }
}

void renderView(uint8_t* view) {
    // Gather the visible copies and draw them in one pass; the result is
    // that of clearing and blending each copy in turn.
    compositor.reset();
    if (forEachCopy([](int32_t x0, int32_t y0, int32_t x1, int32_t y1, const BlendTerms& terms) {
            return compositor.add(x0, y0, x1, y1, terms);
        })) {
        compositor.compose(view);
        return;
    }
    // More visible copies than the compositor holds: blend them one by one.
    clearView(view);
    forEachCopy([view](int32_t x0, int32_t y0, int32_t x1, int32_t y1, const BlendTerms& terms) {
        blendBlock(view + y0 * kRowBytes + x0 * 4, x1 - x0, y1 - y0, kRowBytes, terms);
        return true;
    });
}

void stepFrame(uint8_t* view) {
    if (firstFrame) {
        firstFrame = false;
    } else {
        const int32_t c = sceneCountdown - 1;
        if (c > 0) {
            sceneCountdown = c;
        } else {
            sceneCountdown = kSceneFrames;
            sceneIndex = (sceneIndex + 1) % SCENE_COUNT;
            makeScene(sceneIndex);
        }
    }
    scrollBoard();
    renderView(view);
}

}  // namespace Vantrel
