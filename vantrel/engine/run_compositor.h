// Draws a list of translucent rectangles onto a white view, storing each
// view byte once.
//
// A frame is piecewise constant: a pixel's value follows from the ordered
// list of rectangles over it. The compositor walks the rows from the top
// and keeps one row of the frame, the current one, in a 1 KiB buffer that
// stays in the first-level cache: a row changes only where a rectangle
// starts or ends, so only there, and only in the 64-byte chunks (sixteen
// pixels) that rectangle reaches into, is the row worked out again: each
// such chunk from white, with the rectangles over that chunk in drawing
// order, written back in one whole store. Every view row is then a plain
// copy of the buffer, stored with the widest stores there are; the view is
// never read. Nothing is blended per view pixel; the rows between two
// rectangle edges (a band) take the same buffer without any work.
//
// Each chunk keeps the list, in drawing order, of the rectangles over the
// current row that reach into it, so that a chunk is worked out from just
// its own rectangles. A rectangle that enters last in drawing order among
// a chunk's is blended over the chunk as it stands; a chunk left without
// rectangles is white again; other chunks are worked out from their lists.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/row_sink.h"

namespace Vantrel {

class RunCompositor {
public:
    static constexpr int32_t kCapacity = 2048;
    // A row's chunks: sixteen, or seventeen where view rows do not start
    // on a 64-byte boundary.
    static constexpr int32_t kChunks = kViewRowBytes / 64 + 1;

    // False for views whose pixels do not start at a multiple of 4 bytes,
    // which the compositor does not draw.
    static bool draws(const uint8_t* view) { return (reinterpret_cast<uintptr_t>(view) & 3) == 0; }

    // Hands every row of the frame to the sink: white blended with the
    // `count` (at most kCapacity) rectangles, each clipped to the view and
    // not empty, in drawing order.
    void compose(const ViewBlock* rects, int32_t count, RowSink& sink);

private:
    // The chunks a rectangle reaches into, one bit each.
    uint32_t chunksOf(const ViewBlock& r) const {
        return (2u << ((r.x1 - 1 + skew_) >> 4)) - (1u << ((r.x0 + skew_) >> 4));
    }
    // Lists a rectangle in a chunk's list; true where it goes last.
    bool enter(uint16_t index, int32_t chunk);
    // Takes it out again; how many stay.
    int32_t leave(uint16_t index, int32_t chunk);

    static constexpr uint16_t kEnters = 0x8000;  // event flag: the rectangle enters (else it leaves)

    // The current row, laid out as the view's rows are: pixel x at byte
    // 4 * (x + skew_), so that each chunk is stored whole to the view with
    // the same alignment.
    alignas(64) uint8_t line_[kChunks * 64];
    int32_t skew_ = 0;  // pixels between the first chunk's start and the row's
    const ViewBlock* rects_ = nullptr;
    uint16_t events_[2 * kCapacity];  // rectangle indices, kEnters where they enter, by row
    int32_t listed_[kChunks];       // per chunk: the rectangles over the current row in it, in drawing order
    uint16_t lists_[kChunks][kCapacity + 40];  // padded so that the lists do not lie 4 KiB apart
};

}  // namespace Vantrel
