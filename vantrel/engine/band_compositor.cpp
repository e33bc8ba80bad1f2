#include "vantrel/engine/band_compositor.h"

#include <string.h>

namespace Vantrel {

namespace {

constexpr int32_t kViewSize = 256;
constexpr int32_t kRowBytes = kViewSize * 4;

// Rough costs, in blended pixels, of what drawing by bands does besides
// blending (kRowCost in the header prices blending one by one): starting one
// rectangle's span in a band (a call whose length the branch predictor has
// not seen), and setting up one band. Clearing and copying rows write the
// same bytes either way and are left out.
constexpr int64_t kSpanCost = 24;
constexpr int64_t kBandCost = 64;

// Blending one by one runs in strips that stay in the first-level cache,
// where a pixel costs about 5/12 of a pixel of a band's row (measured over
// the scenes' frames): eachCost is scaled by this share before the two are
// compared.
constexpr struct { int64_t num, den; } kStripShare = {5, 12};

// Average rectangle height, in rows, below which a frame is blended one
// by one without pricing the bands.
constexpr int64_t kShortRows = 12;

// A white row, copied to the rows to clear: the row copy holds it in
// registers and stores it with the widest stores the processor has, which
// for the few rows of a strip or a band is quicker than memset.
struct WhiteRow {
    alignas(64) uint8_t bytes[kRowBytes];
    constexpr WhiteRow() : bytes() {
        for (int32_t i = 0; i < kRowBytes; ++i) bytes[i] = 0xFF;
    }
};
constexpr WhiteRow kWhiteRow;

// The rectangles in the order they were added: 0, 1, 2, ...
struct DrawingOrder {
    uint16_t index[BandCompositor::kCapacity];
    constexpr DrawingOrder() : index() {
        for (int32_t i = 0; i < BandCompositor::kCapacity; ++i) index[i] = static_cast<uint16_t>(i);
    }
};
constexpr DrawingOrder kDrawingOrder;

}  // namespace

void BandCompositor::reset() { count_ = 0; }

void BandCompositor::compose(RowSink& sink) {
    // Frames whose rectangles are short on average are blended one by one
    // without pricing: such rectangles span about as many bands as rows,
    // so bands save too little blending to pay for their bookkeeping.
    int64_t rows = 0;
    for (int32_t i = 0; i < count_; ++i) rows += rects_[i].y1 - rects_[i].y0;
    if (rows < kShortRows * count_) {
        composeShort(sink);
        return;
    }

    // The rows where a rectangle starts or ends, and row 0; the price of
    // blending one by one.
    int32_t rowEdge[kViewSize + 1] = {1};
    int64_t eachCost = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const ViewBlock& r = rects_[i];
        rowEdge[r.y0] = 1;
        rowEdge[r.y1] = 1;
        eachCost += (r.y1 - r.y0) * (kRowCost + (r.x1 - r.x0));
    }
    // edgesAbove[y]: the bands that start above row y.
    int32_t edgesAbove[kViewSize + 1];
    edgesAbove[0] = 0;
    for (int32_t y = 0; y < kViewSize; ++y) edgesAbove[y + 1] = edgesAbove[y] + rowEdge[y];

    // Price drawing by bands against blending one by one; the sum stops
    // once bands cost more.
    int64_t bandCost = edgesAbove[kViewSize] * kBandCost;
    for (int32_t i = 0; i < count_ && bandCost * kStripShare.den < eachCost * kStripShare.num; ++i) {
        const ViewBlock& r = rects_[i];
        bandCost += (edgesAbove[r.y1] - edgesAbove[r.y0]) * (kSpanCost + (r.x1 - r.x0));
    }
    if (eachCost * kStripShare.num <= bandCost * kStripShare.den)
        composeOneByOne(sink);
    else
        composeBands(sink, edgesAbove);
}

void BandCompositor::composeShort(RowSink& sink) {
    // Into a view: cleared whole, then blended in drawing order while the
    // view stays in the second-level cache. Short rectangles cover little
    // of it, so the clear is most of the work, done the quickest way the
    // kernel set has for the whole 256 KiB (faster than strip by strip,
    // measured with the render bench).
    uint8_t* view = sink.view();
    if (view == nullptr) {
        composeOneByOne(sink);
        return;
    }
    clearViewRows(view, kViewSize);
    blendViewBlocks(view, rects_, kDrawingOrder.index, count_, 0, kViewSize);
    sink.takeRows(0, kViewSize, view);
}

void BandCompositor::composeOneByOne(RowSink& sink) {
    // Lists per strip, in drawing order, the rectangles that reach into it.
    int32_t inStrip[kStrips] = {};
    for (int32_t i = 0; i < count_; ++i) {
        const ViewBlock& r = rects_[i];
        const int32_t last = (r.y1 - 1) / kStripRows;
        for (int32_t s = r.y0 / kStripRows; s <= last; ++s)
            byStrip_[s * kCapacity + inStrip[s]++] = static_cast<uint16_t>(i);
    }
    // Each strip is cleared and blended while it stays in the first-level
    // cache: in the view's own rows where there is a view, else in the
    // compositor's strip, handed over at once.
    uint8_t* view = sink.view();
    for (int32_t s = 0; s < kStrips; ++s) {
        const int32_t top = s * kStripRows;
        uint8_t* rows = view != nullptr ? view + top * kRowBytes : strip_;
        spreadViewRow(rows, kWhiteRow.bytes, kStripRows);
        blendViewBlocks(rows, rects_, byStrip_ + s * kCapacity, inStrip[s], top, top + kStripRows);
        if (view == nullptr) sink.takeRows(top, kStripRows, strip_);
    }
    if (view != nullptr) sink.takeRows(0, kViewSize, view);
}

uint8_t* BandCompositor::clearedStrip() {
    spreadViewRow(strip_, kWhiteRow.bytes, kStripRows);
    return strip_;
}

void BandCompositor::composeBands(RowSink& sink, const int32_t* edgesAbove) {
    uint8_t* view = sink.view();
    // Order the rectangles by top row, keeping drawing order within a row.
    int32_t firstOfRow[kViewSize + 2] = {};
    for (int32_t i = 0; i < count_; ++i) ++firstOfRow[rects_[i].y0 + 1];
    for (int32_t y = 0; y <= kViewSize; ++y) firstOfRow[y + 1] += firstOfRow[y];
    int32_t next[kViewSize + 1];
    memcpy(next, firstOfRow, sizeof next);
    for (int32_t i = 0; i < count_; ++i) byTop_[next[rects_[i].y0]++] = static_cast<uint16_t>(i);

    uint16_t* active = active_;
    uint16_t* merged = merged_;
    int32_t activeCount = 0;
    int32_t top = 0;
    while (top < kViewSize) {
        // The band runs down to the next row where a band starts.
        int32_t bottom = top + 1;
        while (bottom < kViewSize && edgesAbove[bottom + 1] == edgesAbove[bottom]) ++bottom;

        // Drop the rectangles that ended, merge in those that start here;
        // indices are drawing order, so a merge by index keeps it.
        int32_t n = 0, a = 0, s = firstOfRow[top];
        const int32_t sEnd = firstOfRow[top + 1];
        while (a < activeCount && s < sEnd) {
            if (active[a] < byTop_[s]) {
                if (rects_[active[a]].y1 > top) merged[n++] = active[a];
                ++a;
            } else {
                merged[n++] = byTop_[s++];
            }
        }
        for (; a < activeCount; ++a)
            if (rects_[active[a]].y1 > top) merged[n++] = active[a];
        for (; s < sEnd; ++s) merged[n++] = byTop_[s];
        uint16_t* swap = active;
        active = merged;
        merged = swap;
        activeCount = n;

        // Drawn in the band's first view row where a kernel can do that
        // without running over the row, else in the padded scratch row;
        // the sink copies it to the band's other rows.
        uint8_t* first = view != nullptr ? view + top * kRowBytes : nullptr;
        if (first == nullptr || !composeRowInPlace(first, rects_, active, activeCount)) {
            first = scratch_;
            spreadViewRow(first, kWhiteRow.bytes, 1);
            blendRowSpans(first, rects_, active, activeCount);
        }
        sink.takeRepeatedRow(top, bottom - top, first);
        top = bottom;
    }
}

}  // namespace Vantrel
