// The frame renderer: scroll step, clearing, rectangle blending, drawing
// every copy of the board, and the window program's scene cycle.
#include "vantrel/engine/frame_renderer.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vantrel/engine/band_compositor.h"
#include "vantrel/engine/copy_projection.h"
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

// The copies of the board along one axis this frame: `tiles` copies
// `step` board units apart, the first at (tiles / 2) * -step. Worked out
// once per frame for all items.
struct CopyAxis {
    int32_t tiles, step;
    int32_t start;        // offset of the first copy, in wrapping board arithmetic
    int64_t first, last;  // exact offsets of the first and the last copy
    int32_t shift;        // log2 of step where step is a power of two, else -1
    bool ordered;         // copies exist and their offsets do not fall with t

    static CopyAxis of(int32_t tiles, int32_t step) {
        CopyAxis a;
        a.tiles = tiles;
        a.step = step;
        a.start = wrapMul(tiles / 2, wrapMul(step, -1));
        a.first = (tiles / 2) * -static_cast<int64_t>(step);
        a.last = a.first + static_cast<int64_t>(tiles - 1) * step;
        a.shift = step > 0 && (step & (step - 1)) == 0 ? __builtin_ctz(static_cast<uint32_t>(step)) : -1;
        a.ordered = tiles > 0 && step >= 0;
        return a;
    }

    // Rounds (a / step) down; step > 0. Board sizes are powers of two,
    // where an arithmetic shift rounds down without a division.
    int64_t floorDivide(int64_t a) const {
        if (shift >= 0) return a >> shift;
        const int64_t q = a / step;
        return (a % step != 0 && a < 0) ? q - 1 : q;
    }
};

// The copies t in [first, end) along one axis whose offset
// start + t * step + pos may lie in the window; none outside does. When no
// offset wraps around 32 bits and the step is positive the offsets rise
// with t, so the range is worked out with two divisions instead of a test
// per copy, and is exact: every copy in it lies in the window. With no
// step every copy lies at the item's own position. Otherwise the range is
// every copy and each must be tested.
struct CopyRange {
    int32_t first, end;
    bool exact;

    static CopyRange of(const CopyAxis& axis, int32_t pos, const AxisWindow& window) {
        const CopyRange all = {0, axis.tiles, false};
        if (!axis.ordered || window.low == INT64_MIN) return all;
        if (axis.step == 0) return window.holds(pos) ? CopyRange{0, axis.tiles, true} : CopyRange{0, 0, true};
        const int64_t v0 = axis.first + pos;
        if (v0 < INT32_MIN || axis.last + pos > INT32_MAX) return all;
        const int64_t first = -axis.floorDivide(v0 - window.low);  // ceiling of (low - v0) / step
        const int64_t last = axis.floorDivide(window.high - v0);
        CopyRange r;
        r.exact = true;
        r.first = static_cast<int32_t>(first < 0 ? 0 : (first > axis.tiles ? axis.tiles : first));
        r.end = static_cast<int32_t>(last < 0 ? 0 : (last >= axis.tiles ? axis.tiles : last + 1));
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
// again whenever one of the four changes. The four and what projecting
// all copies at once takes share the first cache line.
struct alignas(64) ItemShape {
    int32_t z = 0, width = 0, height = 0, color = 0;
    LaneShape lanes = {};  // for depths above 0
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
        if (z > 0) lanes = LaneShape::of(depth, across.low, across.high, down.low, down.high, width, height, terms);
    }
};

static_assert(offsetof(ItemShape, lanes) + sizeof(LaneShape) <= 64, "the lane shape shares the first cache line");

ItemShape shapes[BOARD_SIZE];

// The view pixels [first, first + size) clipped to the view, for a
// projected start that covers at least one view pixel (-size < first < 256).
int16_t clippedStart(int32_t first) { return static_cast<int16_t>(first < 0 ? 0 : first); }
int16_t clippedEnd(int32_t first, int32_t size) {
    return static_cast<int16_t>(first >= VIEW_SIZE - size ? VIEW_SIZE : first + size);
}

// Writes every copy of an item in exact ranges, all of which are visible,
// clipped to the view, copies across in the outer loop. Exact ranges come
// only with depths above 0, and their offsets fit 32 bits, so each is the
// last plus the step (only the step past the last copy may wrap, and that
// offset is not used).
void writeVisibleCopies(ViewBlock* out, const ItemShape& shape, const CopyAxis& across, const CopyRange& columns,
                        const CopyAxis& down, const CopyRange& rows, int32_t posX, int32_t posY) {
    const DepthDivider depth = shape.depth;
    const int32_t width = shape.width, height = shape.height;
    ViewBlock block;
    block.terms = shape.terms;
    const int32_t firstY = wrapAdd(wrapAdd(down.start, wrapMul(rows.first, down.step)), posY);
    int32_t vx = wrapAdd(wrapAdd(across.start, wrapMul(columns.first, across.step)), posX);
    for (int32_t tx = columns.first; tx < columns.end; ++tx, vx = wrapAdd(vx, across.step)) {
        const int32_t x = depth.divideByPositive(vx) + kCentre;
        block.x0 = clippedStart(x);
        block.x1 = clippedEnd(x, width);
        int32_t vy = firstY;
        for (int32_t ty = rows.first; ty < rows.end; ++ty, vy = wrapAdd(vy, down.step)) {
            const int32_t y = depth.divideByPositive(vy) + kCentre;
            block.y0 = clippedStart(y);
            block.y1 = clippedEnd(y, height);
            *out++ = block;
        }
    }
}

// Projects the batched items into the sink's room and empties the batch;
// false when the room is too small. Projecting the whole batch at once
// keeps the copy lanes in registers and lets one item's work overlap the
// next one's.
template <typename Sink>
bool flushBatch(Sink& sink, const CopyLanes& lanes, const LaneItem* batch, int32_t& batched) {
    if (batched == 0) return true;
    const int32_t count = batched;
    batched = 0;
    if (ViewBlock* out = sink.room(static_cast<int64_t>(count) * CopyLanes::kLanes)) {
        sink.commit(projectItemsWidest(lanes, batch, count, out));
        return true;
    }
    // Near the sink's end: item by item while the room of each fits.
    for (int32_t i = 0; i < count; ++i) {
        ViewBlock* out = sink.room(CopyLanes::kLanes);
        if (out == nullptr) return false;
        sink.commit(projectItemsWidest(lanes, batch + i, 1, out));
    }
    return true;
}

// Hands every copy of every used item that covers a view pixel, clipped
// to the view, to the sink, in drawing order: items in slot order, copies
// across in the outer loop, copies down in the inner loop. Copies that
// cover nothing draw nothing, so leaving them out changes no byte.
//
// The sink has add(block), false when it takes no more, and room(n), a
// place for n blocks written in order (null when they do not fit) that
// commit(n) then counts; kTakesRoom is false where room is always null.
// Where the processor has the AVX-512 kernels and the frame has at most
// sixteen copies, each item's copies are projected all at once into that
// room, a batch of items in one call. Otherwise, where both copy ranges of an item
// are exact, all its copies are visible and go in one tight loop straight
// into the room; the others are tested and added one by one.
template <typename Sink>
bool forEachCopy(Sink& sink) {
    // The settings, read once: the sink may change any global memory as
    // far as the compiler can tell.
    const CopyAxis across = CopyAxis::of(tilesX, boardWidth);
    const CopyAxis down = CopyAxis::of(tilesY, boardHeight);
    CopyLanes lanes;
    const bool byLanes =
        Sink::kTakesRoom && hasWidestBlend() && CopyLanes::of(tilesX, boardWidth, tilesY, boardHeight, lanes);
    // Items projected by lanes wait in a batch, projected in one call when
    // an item of another kind comes or the board ends.
    LaneItem batch[BOARD_SIZE];
    int32_t batched = 0;
    for (int32_t slot = 0; slot < BOARD_SIZE; ++slot) {
        const BoardItem& item = board[slot];
        // Free slots (width -1) and empty items cover no pixel anywhere.
        if (item.width <= 0 || item.height <= 0) continue;
        ItemShape& shape = shapes[slot];
        shape.update(item);
        if (byLanes && shape.z > 0) {
            batch[batched++] = LaneItem{&shape.lanes, item.x, item.y};
            continue;
        }
        if (!flushBatch(sink, lanes, batch, batched)) return false;
        const CopyRange columns = CopyRange::of(across, item.x, shape.across);
        if (columns.first == columns.end) continue;
        const CopyRange rows = CopyRange::of(down, item.y, shape.down);
        if (rows.first == rows.end) continue;
        const int32_t posX = item.x, posY = item.y;
        if (columns.exact && rows.exact) {
            const int64_t n = static_cast<int64_t>(columns.end - columns.first) * (rows.end - rows.first);
            ViewBlock* out = sink.room(n);
            if (out != nullptr) {
                writeVisibleCopies(out, shape, across, columns, down, rows, posX, posY);
                sink.commit(n);
                continue;
            }
        }
        for (int32_t tx = columns.first; tx < columns.end; ++tx) {
            const int32_t vx = wrapAdd(wrapAdd(across.start, wrapMul(tx, across.step)), posX);
            // A copy column that misses the view draws nothing for any ty.
            if (!shape.across.holds(vx)) continue;
            Span x;
            if (!Span::clip(wrapAdd(shape.depth.divide(vx), kCentre), shape.width, x)) continue;
            for (int32_t ty = rows.first; ty < rows.end; ++ty) {
                const int32_t vy = wrapAdd(wrapAdd(down.start, wrapMul(ty, down.step)), posY);
                if (!shape.down.holds(vy)) continue;
                Span y;
                if (!Span::clip(wrapAdd(shape.depth.divide(vy), kCentre), shape.height, y)) continue;
                if (!sink.add(ViewBlock{static_cast<int16_t>(x.first), static_cast<int16_t>(x.end),
                                        static_cast<int16_t>(y.first), static_cast<int16_t>(y.end), shape.terms}))
                    return false;
            }
        }
    }
    return flushBatch(sink, lanes, batch, batched);
}

// Blends each copy straight into view rows top to bottom - 1 (`rows`
// points at row top), for frames with more copies than the compositor
// holds.
struct DirectSink {
    static constexpr bool kTakesRoom = false;
    uint8_t* rows;
    int32_t top, bottom;
    ViewBlock* room(int64_t) { return nullptr; }
    void commit(int64_t) {}
    bool add(const ViewBlock& b) {
        const int32_t y0 = b.y0 > top ? b.y0 : top, y1 = b.y1 < bottom ? b.y1 : bottom;
        if (y0 < y1) blendBlock(rows + (y0 - top) * kRowBytes + b.x0 * 4, b.x1 - b.x0, y1 - y0, kRowBytes, b.terms);
        return true;
    }
};

// The frame's rectangles, gathered for one pass over the view.
BandCompositor compositor;

// Keeps the rows where they were drawn: in the view.
class ViewRows final : public RowSink {
public:
    explicit ViewRows(uint8_t* view) : view_(view) {}
    uint8_t* view() override { return view_; }
    void takeRows(int32_t top, int32_t count, const uint8_t* rows) override {
        uint8_t* own = view_ + top * kRowBytes;
        if (rows != own) memcpy(own, rows, static_cast<size_t>(count) * kRowBytes);
    }
    void takeRepeatedRow(int32_t top, int32_t count, const uint8_t* row) override {
        uint8_t* own = view_ + top * kRowBytes;
        if (row != own)
            spreadViewRow(own, row, count);
        else if (count > 1)  // a band of one row drawn in place is finished
            spreadViewRow(own + kRowBytes, row, count - 1);
    }

private:
    uint8_t* view_;
};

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

void renderRows(RowSink& sink) {
    // Gather the visible copies and draw them in one pass; the result is
    // that of clearing and blending each copy in turn.
    compositor.reset();
    if (forEachCopy(compositor)) {
        compositor.compose(sink);
        return;
    }
    // More visible copies than the compositor holds: blend them one by one,
    // into the whole view or strip by strip.
    if (uint8_t* view = sink.view()) {
        clearView(view);
        DirectSink direct = {view, 0, VIEW_SIZE};
        forEachCopy(direct);
        sink.takeRows(0, VIEW_SIZE, view);
        return;
    }
    for (int32_t top = 0; top < VIEW_SIZE; top += BandCompositor::kStripRows) {
        DirectSink direct = {compositor.clearedStrip(), top, top + BandCompositor::kStripRows};
        forEachCopy(direct);
        sink.takeRows(top, BandCompositor::kStripRows, direct.rows);
    }
}

void renderView(uint8_t* view) {
    ViewRows rows(view);
    renderRows(rows);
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
