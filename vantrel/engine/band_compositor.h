// Draws a list of translucent rectangles onto a white view in one pass.
//
// Every pixel of a frame starts white and is blended by the rectangles that
// cover it, in drawing order, so its value depends only on that ordered
// list. Rows between two consecutive rectangle edges (a band) share the
// list. The compositor therefore draws only the first row of each band:
// it clears that row and blends every rectangle over the band into it (the
// row stays in the cache meanwhile), then copies the row to the band's
// other rows. Where the kernels never touch a byte past a span, that row
// is the band's first view row itself; else it is a padded scratch row,
// copied to all of the band's rows. Every view byte is written once from the cache and each
// rectangle is blended once per band instead of once per row.
//
// When the bands are nearly as many as the rows the rectangles cover, the
// bookkeeping of bands costs more than it saves; the compositor then
// blends the rectangles one by one, in drawing order, in strips of
// kStripRows rows that fit the first-level cache: each strip is cleared
// and takes every rectangle that reaches into it while it stays in that
// cache, so each view byte goes out to the slower caches once. The strip
// is the view's own rows where there is a view, else the compositor's
// memory, handed over at once. Frames of short rectangles, which cover
// little of the view, are cleared whole instead (faster for them,
// measured) and blended in drawing order while the view stays
// in the second-level cache. Every way gives the same bytes.
//
// The finished rows go to a RowSink, from the top row down.
#pragma once

#include <stdint.h>

#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/row_sink.h"

namespace Vantrel {

class BandCompositor {
public:
    static constexpr int32_t kCapacity = 2048;
    static constexpr bool kTakesRoom = true;  // room() gives space for blocks

    // Forgets the rectangles of the last frame.
    void reset();

    // Adds a rectangle already clipped to the view and not empty
    // (0 <= x0 < x1 <= 256, 0 <= y0 < y1 <= 256). False when full.
    bool add(const ViewBlock& block) {
        if (count_ >= kCapacity) return false;
        rects_[count_++] = block;
        return true;
    }

    // Room for n more such rectangles, written in drawing order and then
    // counted by commit(n); null when they do not fit.
    ViewBlock* room(int64_t n) { return n <= kCapacity - count_ ? rects_ + count_ : nullptr; }
    void commit(int64_t n) { count_ += static_cast<int32_t>(n); }

    // Hands every row of the frame to the sink: white blended with every
    // rectangle added.
    void compose(RowSink& sink);

    // Rows of a strip drawn in the compositor's own memory.
    static constexpr int32_t kStripRows = 32;
    static constexpr int32_t kStrips = 256 / kStripRows;

    // A strip of kStripRows cleared rows, for drawing without a view; the
    // caller blends into it and hands it to the sink.
    uint8_t* clearedStrip();

private:
    // Rough cost, in blended pixels, of starting one row of one rectangle
    // when blending them one by one (a well-predicted loop step).
    static constexpr int64_t kRowCost = 6;

    void composeShort(RowSink& sink);
    void composeOneByOne(RowSink& sink);
    void composeBands(RowSink& sink, const int32_t* edgesAbove);

    ViewBlock rects_[kCapacity];
    int32_t count_ = 0;
    uint16_t byTop_[kCapacity];   // rectangle indices ordered by top row, then drawing order
    uint16_t active_[kCapacity];  // rectangles of the current band, in drawing order
    uint16_t merged_[kCapacity];
    alignas(64) uint8_t scratch_[256 * 4 + kRunPadBytes + 4];  // one row, with room to run over
    alignas(64) uint8_t strip_[kStripRows * kViewRowBytes];
    uint16_t byStrip_[kStrips * kCapacity];  // per strip, the rectangles that reach into it, in drawing order
};

}  // namespace Vantrel
