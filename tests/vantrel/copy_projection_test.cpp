// Projecting all copies of an item at once gives, copy for copy, the
// blocks of a straightforward 64-bit projection: the same visible copies,
// in drawing order, clipped alike, for any offsets, depths and sizes.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>

#include <vector>

#include "vantrel/engine/copy_projection.h"
#include "vantrel/engine/frame_renderer.h"

using namespace Vantrel;

namespace {

// Copies per axis and the distance between neighbours, in the same units as an item's x and y
// before the division by depth.
struct Grid {
    int32_t tilesX, stepX, tilesY, stepY;
};

// The position is divided by z, but width and height are used as they are, already in view pixels.
struct Item {
    int32_t x, y, z, width, height;
};

// Keeps the low 32 bits, so 2147483648 becomes INT32_MIN. Going through unsigned types avoids
// signed overflow.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The copies' offsets in wrapping 32-bit arithmetic, each divided and
// placed in 64 bits, and the visible ones clipped to the view.
std::vector<ViewBlock> expectedBlocks(const Grid& g, const Item& item, const BlendTerms& terms) {
    std::vector<ViewBlock> blocks;
    // Half the copies, rounded down, lie before the item: 4 tiles of step 65536 start at -131072
    // and end at 65536. Widening the step before negating it keeps INT32_MIN from overflowing.
    const int32_t startX = wrap(static_cast<int64_t>(g.tilesX / 2) * -static_cast<int64_t>(g.stepX));
    const int32_t startY = wrap(static_cast<int64_t>(g.tilesY / 2) * -static_cast<int64_t>(g.stepY));
    // The y copies run inside the x copies. This order matters because the results are compared
    // index by index.
    for (int32_t tx = 0; tx < g.tilesX; ++tx)
        for (int32_t ty = 0; ty < g.tilesY; ++ty) {
            const int32_t vx = wrap(static_cast<int64_t>(wrap(startX + static_cast<int64_t>(tx) * g.stepX)) + item.x);
            const int32_t vy = wrap(static_cast<int64_t>(wrap(startY + static_cast<int64_t>(ty) * g.stepY)) + item.y);
            // The division truncates toward zero, so -1 / 2 lands on 128, the same as 0 / 2. From
            // here on the sums are 64-bit, because adding a width of INT32_MAX would overflow 32
            // bits.
            const int64_t x = static_cast<int64_t>(vx / item.z) + 128, y = static_cast<int64_t>(vy / item.z) + 128;
            if (x + item.width <= 0 || x >= VIEW_SIZE || y + item.height <= 0 || y >= VIEW_SIZE) continue;
            ViewBlock b;
            b.x0 = static_cast<int16_t>(x < 0 ? 0 : x);
            b.x1 = static_cast<int16_t>(x + item.width > VIEW_SIZE ? VIEW_SIZE : x + item.width);
            b.y0 = static_cast<int16_t>(y < 0 ? 0 : y);
            b.y1 = static_cast<int16_t>(y + item.height > VIEW_SIZE ? VIEW_SIZE : y + item.height);
            b.terms = terms;
            blocks.push_back(b);
        }
    return blocks;
}

std::vector<ViewBlock> projectedBlocks(const CopyLanes& lanes, const Item& item, const BlendTerms& terms) {
    // Bounds such as 128 * z exceed 32 bits at the largest depths, so they are worked out in 64.
    const int64_t z = item.z;
    // The limits are the lowest and highest undivided offsets that are still visible, both
    // inclusive. For z = 2 and width 1 they are -257 and 255: -257 / 2 gives x = 0, whereas -258
    // gives -1 and a block ending at 0, which is hidden.
    const LaneShape shape = LaneShape::of(DepthDivider(item.z), (-128 - static_cast<int64_t>(item.width)) * z + 1,
                                          128 * z - 1, (-128 - static_cast<int64_t>(item.height)) * z + 1, 128 * z - 1,
                                          item.width, item.height, terms);
    // There is room for a full set of lanes during the call; the returned count then cuts the
    // vector down to the visible blocks.
    std::vector<ViewBlock> room(CopyLanes::kLanes);
    room.resize(static_cast<size_t>(projectCopiesWidest(lanes, shape, item.x, item.y, room.data())));
    return room;
}

// The state is passed in and seeded with a constant, so a failing case comes back on every run.
uint32_t nextRandom(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
}

}  // namespace

TEST(CopyProjection, TakesFramesWithUpToSixteenCopiesAndOffsets) {
    CopyLanes lanes;
    EXPECT_TRUE(CopyLanes::of(4, 65536, 4, 65536, lanes));
    EXPECT_EQ(lanes.copies, 16);
    EXPECT_TRUE(CopyLanes::of(1, 0, 10, 65536, lanes));
    EXPECT_TRUE(CopyLanes::of(8, 1, 2, 1, lanes));
    EXPECT_FALSE(CopyLanes::of(1, 1, 16, 1, lanes));  // 16 copies, but 17 offsets
    // Only 9 offsets, but 20 copies: the two limits apply separately.
    EXPECT_FALSE(CopyLanes::of(5, 1, 4, 1, lanes));
    EXPECT_FALSE(CopyLanes::of(0, 1, 4, 1, lanes));
    EXPECT_FALSE(CopyLanes::of(4, 1, -1, 1, lanes));
    // In wrapping 32-bit arithmetic the product would be 1 and the sum -2, both seemingly within
    // the limits, so the check must not wrap.
    EXPECT_FALSE(CopyLanes::of(INT32_MAX, 1, INT32_MAX, 1, lanes));
}

TEST(CopyProjection, SameBlocksAsProjectingEachCopy) {
    if (!hasLaneProjection()) GTEST_SKIP() << "this processor has no kernel for it";
    // Each grid has to pass CopyLanes::of. The large steps make offsets wrap: 8 tiles of 1 << 30
    // start at -4 * 2^30, which wraps to 0.
    const Grid grids[] = {
        {4, 65536, 4, 65536},     {1, 0, 10, 65536},        {2, 65536, 2, 65536}, {3, 1 << 20, 5, -3000},
        {2, 1 << 30, 8, 1 << 30}, {8, 12345, 2, INT32_MIN}, {1, 1, 15, 7},        {5, -4096, 3, 0},
    };
    const int32_t depths[] = {1, 2, 7, 160, 1600, 65537, INT32_MAX};
    const int32_t sizes[] = {1, 40, 300, INT32_MAX};
    const int32_t positions[] = {0, -1, 1, INT32_MIN, INT32_MAX, 9000, -327680};
    const BlendTerms terms = makeBlendTerms(0x4E56DD, VIEW_KEEP);
    uint64_t state = 7;
    int checked = 0, shown = 0;
    for (const Grid& g : grids) {
        CopyLanes lanes;
        ASSERT_TRUE(CopyLanes::of(g.tilesX, g.stepX, g.tilesY, g.stepY, lanes));
        for (int32_t z : depths)
            for (int32_t size : sizes)
                for (int i = 0; i < 40; ++i) {
                    // Positions from the table and at random, both sizes alike or not.
                    const Item item = {i < 7 ? positions[i] : static_cast<int32_t>(nextRandom(state)),
                                       i < 7 ? positions[6 - i] : static_cast<int32_t>(nextRandom(state) >> (i % 16)),
                                       z, size, i % 2 ? size : sizes[i % 4]};
                    const std::vector<ViewBlock> expected = expectedBlocks(g, item, terms);
                    const std::vector<ViewBlock> projected = projectedBlocks(lanes, item, terms);
                    // Sizes must agree before the loop below indexes both vectors.
                    ASSERT_EQ(projected.size(), expected.size())
                        << item.x << "," << item.y << " z " << z << " size " << item.width << "x" << item.height
                        << " grid " << g.tilesX << "," << g.stepX << " " << g.tilesY << "," << g.stepY;
                    for (size_t k = 0; k < expected.size(); ++k) {
                        const ViewBlock &e = expected[k], &p = projected[k];
                        ASSERT_TRUE(p.x0 == e.x0 && p.x1 == e.x1 && p.y0 == e.y0 && p.y1 == e.y1)
                            << "copy " << k << " of " << item.x << "," << item.y << " z " << z << ": " << p.x0 << "-"
                            << p.x1 << " x " << p.y0 << "-" << p.y1 << ", expected " << e.x0 << "-" << e.x1 << " x "
                            << e.y0 << "-" << e.y1;
                        ASSERT_TRUE(p.terms.keep == e.terms.keep && p.terms.blue == e.terms.blue &&
                                    p.terms.green == e.terms.green && p.terms.red == e.terms.red);
                    }
                    ++checked;
                    shown += static_cast<int>(expected.size());
                }
    }
    // Eight grids, 7 depths, 4 sizes and 40 items make 8960 checks, so more than 2240 blocks must
    // have been visible.
    EXPECT_GT(shown, checked / 4);  // the cases show copies, not only hide them
}
