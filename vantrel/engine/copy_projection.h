// Projecting all copies of one item at once: each copy of the board takes
// one lane of a sixteen-lane register, so an item's copies are tested,
// divided by the depth, clipped and written out as blocks in one straight
// run of vector steps, without a branch per copy. For processors with the
// AVX-512 kernels (hasWidestBlend()); the frame renderer projects copy by
// copy elsewhere, and for frames with more than sixteen copies.
#pragma once

#include <stdint.h>

#include "vantrel/engine/depth_divider.h"
#include "vantrel/engine/row_blend.h"

namespace Vantrel {

// The board's copies in one frame. Each lane holds one copy's offset along
// one axis: the copies across first, then the copies down, so that each
// item's offsets take one division step for both axes. The copies
// themselves, in drawing order (across in the outer order, down in the
// inner one), are pairs of those lanes.
struct CopyLanes {
    static constexpr int32_t kLanes = 16;
    alignas(64) int32_t offset[kLanes];     // in wrapping 32-bit board arithmetic
    alignas(64) int32_t pairs[2 * kLanes];  // per copy: its lane across, its lane down
    uint32_t downLanes;                     // bit per lane of an offset down
    uint32_t usedLanes;                     // bit per lane that holds an offset
    int32_t copies;                         // copies across times copies down

    // False, leaving `lanes` unusable, when there are no copies, more than
    // kLanes of them, or more than kLanes offsets.
    static bool of(int32_t tilesX, int32_t stepX, int32_t tilesY, int32_t stepY, CopyLanes& lanes);
};

// What projecting an item with a depth above 0 takes besides its position:
// the depth's reciprocal, the board offsets whose copies show on each axis
// (as for the copy-by-copy projection, within 32 bits), the size and the
// block's colour terms.
struct LaneShape {
    uint32_t multiplier, shift;
    int32_t lowX, highX, lowY, highY;
    int32_t width, height;  // above 0
    BlendTerms terms;       // a block's last two words

    static LaneShape of(const DepthDivider& depth, int64_t lowX, int64_t highX, int64_t lowY, int64_t highY,
                        int32_t width, int32_t height, const BlendTerms& terms);
};

// True where projectCopiesWidest runs: where hasWidestBlend() is, and in
// builds without the AVX-512 kernels, which have a plain form of it.
bool hasLaneProjection();

// Writes the blocks of the copies of the item at (x, y) that cover a view
// pixel, clipped to the view, in drawing order from `out` on, and returns
// how many. `out` must have room for CopyLanes::kLanes blocks, all of
// which it may write. Only where hasLaneProjection() is true.
int32_t projectCopiesWidest(const CopyLanes& lanes, const LaneShape& shape, int32_t x, int32_t y, ViewBlock* out);

// One item of a batch: its shape (depth above 0) and its position.
struct LaneItem {
    const LaneShape* shape;
    int32_t x, y;
};

// projectCopiesWidest for each item in turn, the blocks of each following
// those of the one before; returns how many in all. `out` must have room
// for CopyLanes::kLanes blocks per item.
int32_t projectItemsWidest(const CopyLanes& lanes, const LaneItem* items, int32_t count, ViewBlock* out);

}  // namespace Vantrel
