// Draws a list of translucent rectangles onto a white view, storing each
// view byte once and never reading the view.
//
// A frame is piecewise constant: a pixel's value follows from the ordered
// list of rectangles over it. The compositor walks the rows from the top
// and keeps one row of the frame, the current one, in a buffer of 64-byte
// chunks (sixteen pixels each) laid out as the view's rows are, which stays
// in the first-level cache. The row changes only where a rectangle starts
// or ends, and there only in the chunks that rectangle reaches into: each
// such chunk is worked out again from white with the rectangles over it in
// drawing order, in registers, and written back in one whole store. Every
// view row is then a copy of the buffer, stored with whole aligned stores;
// the rows between two rectangle edges take the same buffer without any
// work.
//
// Before the walk, each chunk lists in drawing order the rectangles that
// reach into it over the whole frame, and the rows' walk keeps per chunk a
// bit per listed rectangle that covers the current row: the rectangles of
// a chunk are then its set bits, in order. A frame where a chunk would list
// more than RunScratch::kListed rectangles, or whose view pixels do not
// start at a multiple of 4 bytes, is left to the band compositor.
//
// The walk lives in the kernel sets (composeRuns in row_blend.h); this is
// its memory.
#pragma once

#include <stdint.h>

#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/row_sink.h"

namespace Vantrel {

struct RunScratch {
    static constexpr int32_t kCapacity = 2048;
    // A row's chunks: sixteen, or seventeen where view rows do not start on
    // a 64-byte boundary.
    static constexpr int32_t kChunks = kViewRowBytes / 64 + 1;
    // Rectangles one chunk may list over a frame; the last of its 128
    // places holds `none`, which covers nothing.
    static constexpr int32_t kListed = 127;
    static constexpr uint16_t kEnters = 0x8000;  // event flag: the rectangle enters (else it leaves)

    alignas(64) uint8_t line[kChunks * 64];  // the current row; pixel x at byte 4 * (x + skew)
    uint64_t covering[kChunks][2];           // per chunk: a bit per listed rectangle over the current row
    const ViewBlock* lists[kChunks][kListed + 1];
    uint16_t events[2 * kCapacity];  // rectangle indices, kEnters where they enter, by row
    int32_t firstPlace[kCapacity + 1];  // per rectangle: its first entry in places
    uint16_t places[kCapacity * kChunks];  // per rectangle, per chunk it reaches into: chunk * 128 + place in the list
    ViewBlock none;
};

// The compositor's memory and its entry point.
class RunCompositor {
public:
    static constexpr int32_t kCapacity = RunScratch::kCapacity;

    // Hands every row of the frame to the sink: white blended with the
    // `count` rectangles (each clipped to the view and not empty), in
    // drawing order. False, having handed over nothing, where the kernels
    // in use have no such walk or the frame does not suit it.
    bool compose(const ViewBlock* rects, int32_t count, RowSink& sink) {
        return composeRuns(rects, count, scratch_, sink);
    }

private:
    RunScratch scratch_;
};

}  // namespace Vantrel
