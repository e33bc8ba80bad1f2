// The run compositor against the per-pixel reference, byte for byte, with
// every kernel set that has it: the scenes' frames and crafted rectangle
// lists, into views on and off a 64-byte boundary and into a sink without
// a view.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "tests/vantrel/reference_renderer.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/run_compositor.h"
#include "vantrel/engine/scene_board.h"

using namespace Vantrel;

namespace {

// A rectangle as the renderer hands it over: clipped to the view, or
// nothing where it covers no pixel.
bool clipped(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color, ViewBlock& b) {
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t x1 = x + w > 256 ? 256 : x + w, y1 = y + h > 256 ? 256 : y + h;
    if (x1 <= x0 || y1 <= y0) return false;
    b = {static_cast<int16_t>(x0), static_cast<int16_t>(x1), static_cast<int16_t>(y0), static_cast<int16_t>(y1),
         makeBlendTerms(color, VIEW_KEEP)};
    return true;
}

// Every visible copy of the current board, in drawing order.
std::vector<ViewBlock> boardBlocks() {
    std::vector<ViewBlock> blocks;
    const int64_t startX = (tilesX / 2) * static_cast<int64_t>(-boardWidth);
    const int64_t startY = (tilesY / 2) * static_cast<int64_t>(-boardHeight);
    for (const BoardItem& item : board) {
        if (item.width == BOARD_FREE) continue;
        for (int tx = 0; tx < tilesX; ++tx)
            for (int ty = 0; ty < tilesY; ++ty) {
                const int64_t X = (startX + tx * static_cast<int64_t>(boardWidth) + item.x) / item.z + 128;
                const int64_t Y = (startY + ty * static_cast<int64_t>(boardHeight) + item.y) / item.z + 128;
                ViewBlock b;
                if (clipped(X, Y, item.width, item.height, static_cast<uint32_t>(item.color), b)) blocks.push_back(b);
            }
    }
    return blocks;
}

// A view `offset` bytes into its buffer, or none: then the rows are
// copied as they are handed over. Checks every row comes exactly once.
class TestRows final : public RowSink {
public:
    TestRows(bool inView, int32_t offset) : buffer_(VIEW_BYTES + 128, 0x5A), inView_(inView), offset_(offset) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(buffer_.data());
        aligned_ = buffer_.data() + ((64 - (base & 63)) & 63);
    }
    uint8_t* view() override { return inView_ ? aligned_ + offset_ : nullptr; }
    void takeRows(int32_t top, int32_t count, const uint8_t* rows) override {
        for (int32_t r = 0; r < count; ++r) take(top + r, rows + r * kViewRowBytes);
    }
    void takeRepeatedRow(int32_t top, int32_t count, const uint8_t* row) override {
        for (int32_t r = 0; r < count; ++r) take(top + r, row);
    }
    VantrelReference::View frame() const { return VantrelReference::View(pixels(), pixels() + VIEW_BYTES); }
    int32_t rowsTaken() const { return taken_; }
    bool guardsIntact() const {
        const uint8_t* p = pixels();
        for (const uint8_t* q = buffer_.data(); q < p; ++q)
            if (*q != 0x5A) return false;
        for (const uint8_t* q = p + VIEW_BYTES; q < buffer_.data() + buffer_.size(); ++q)
            if (*q != 0x5A) return false;
        return true;
    }

private:
    const uint8_t* pixels() const { return aligned_ + offset_; }
    void take(int32_t y, const uint8_t* row) {
        ASSERT_EQ(y, taken_) << "rows come once each, from the top";
        ++taken_;
        uint8_t* own = aligned_ + offset_ + y * kViewRowBytes;
        if (row != own) memcpy(own, row, kViewRowBytes);
    }

    std::vector<uint8_t> buffer_;
    uint8_t* aligned_;
    bool inView_;
    int32_t offset_;
    int32_t taken_ = 0;
};

// The reference frame of a list: white, each block blended in turn.
VantrelReference::View referenceOf(const std::vector<ViewBlock>& blocks, const std::vector<uint32_t>& colors) {
    VantrelReference::View view = VantrelReference::whiteView();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ViewBlock& b = blocks[i];
        VantrelReference::blendRect(view, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, colors[i], VIEW_KEEP);
    }
    return view;
}

RunCompositor compositor;

// The list drawn with every kernel set that has the walk, into every kind
// of sink, equals the reference. A set without it draws nothing.
void expectExact(const std::vector<ViewBlock>& blocks, const VantrelReference::View& expected, const char* what) {
    const struct {
        bool inView;
        int32_t offset;
    } sinks[] = {{true, 0}, {true, 16}, {true, 36}, {false, 0}};
    for (int32_t set = 0; set < blendKernelSetCount(); ++set) {
        useBlendKernelSet(set);
        for (const auto& s : sinks) {
            TestRows rows(s.inView, s.offset);
            const bool drawn = compositor.compose(blocks.data(), static_cast<int32_t>(blocks.size()), rows);
            if (blendKernelSet(set).composeRuns == nullptr) {
                ASSERT_FALSE(drawn);
                ASSERT_EQ(rows.rowsTaken(), 0);
                continue;
            }
            ASSERT_TRUE(drawn) << what;
            ASSERT_EQ(rows.rowsTaken(), 256) << what;
            ASSERT_TRUE(rows.guardsIntact()) << what << " offset " << s.offset;
            const VantrelReference::View frame = rows.frame();
            for (size_t i = 0; i < frame.size(); ++i)
                ASSERT_EQ(frame[i], expected[i]) << what << " set " << blendKernelSet(set).name << " offset "
                                                 << s.offset << " pixel " << (i / 4) % 256 << "," << i / 4 / 256;
        }
    }
    useBlendKernelSet(blendKernelSetCount() - 1);
}

}  // namespace

TEST(RunCompositor, FramesOfEveryScene) {
    for (int scene = 0; scene < SCENE_COUNT; ++scene) {
        makeScene(scene);
        for (int frame = 1; frame <= 120; ++frame) {
            scrollBoard();
            if (frame % 40 != 1) continue;
            VantrelReference::View expected;
            VantrelReference::renderView(expected);
            expectExact(boardBlocks(), expected, "scene");
        }
    }
}

TEST(RunCompositor, CraftedLists) {
    const struct Rect {
        int32_t x, y, w, h;
        uint32_t color;
    } none[] = {{0, 0, 0, 0, 0}},
      whole[] = {{0, 0, 256, 256, 0x336699}},
      // Clipped at every edge and corner, and one pixel wide or high.
      edges[] = {{-5, -5, 20, 20, 0x102030},   {250, -3, 40, 9, 0x405060}, {-9, 250, 12, 30, 0x708090},
                 {240, 241, 100, 100, 0xA0B0C0}, {0, 100, 1, 1, 0xFFFFFF},  {255, 100, 1, 1, 0},
                 {100, 0, 1, 256, 0x123456},   {0, 255, 256, 1, 0x654321}, {15, 16, 2, 3, 0xCC2211},
                 {31, 40, 34, 1, 0x11CC22},    {-300, 10, 301, 5, 0x2211CC}},
      // Many rectangles over the same pixels, in an order that is not
      // their top rows' order, entering and leaving on the same rows.
      stacked[] = {{10, 60, 200, 100, 0x4E56DD}, {20, 10, 30, 200, 0x102030}, {0, 60, 256, 20, 0x807060},
                   {25, 0, 5, 256, 0xABCDEF},    {18, 70, 160, 10, 0x336699}, {16, 70, 17, 90, 0xCC2211},
                   {120, 160, 40, 40, 0x000000}, {10, 60, 200, 100, 0x4E56DD}, {47, 80, 64, 64, 0xFFFFFF},
                   {20, 10, 30, 200, 0x998877}};
    const struct {
        const char* what;
        const Rect* rects;
        size_t count;
    } lists[] = {{"no rectangles", none, 0},
                 {"the whole view", whole, 1},
                 {"edges", edges, sizeof edges / sizeof edges[0]},
                 {"stacked", stacked, sizeof stacked / sizeof stacked[0]}};
    for (const auto& list : lists) {
        std::vector<ViewBlock> blocks;
        std::vector<uint32_t> colors;
        for (size_t i = 0; i < list.count; ++i) {
            const Rect& r = list.rects[i];
            ViewBlock b;
            if (!clipped(r.x, r.y, r.w, r.h, r.color, b)) continue;
            blocks.push_back(b);
            colors.push_back(r.color);
        }
        expectExact(blocks, referenceOf(blocks, colors), list.what);
    }
}

TEST(RunCompositor, ManyOverlappingRectangles) {
    // 600 rectangles of pseudo-random places and sizes, many on top of each
    // other, some reaching past the view; at most RunScratch::kListed of
    // them reach into any one chunk, so that the walk takes the frame.
    std::vector<ViewBlock> blocks;
    std::vector<uint32_t> colors;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % n);
    };
    int32_t listed[RunScratch::kChunks] = {};
    while (blocks.size() < 600) {
        const uint32_t color = static_cast<uint32_t>(next(1 << 24));
        ViewBlock b;
        if (!clipped(next(300) - 22, next(300) - 22, next(30), next(60), color, b)) continue;
        bool fits = true;
        for (int32_t c = b.x0 / 16; c <= (b.x1 - 1) / 16; ++c) fits = fits && listed[c] < RunScratch::kListed;
        if (!fits) continue;
        for (int32_t c = b.x0 / 16; c <= (b.x1 - 1) / 16; ++c) ++listed[c];
        blocks.push_back(b);
        colors.push_back(color);
    }
    expectExact(blocks, referenceOf(blocks, colors), "overlapping");
}

TEST(RunCompositor, LeavesCrowdedChunksToTheBandCompositor) {
    // More rectangles in one chunk than its list holds: nothing is drawn.
    std::vector<ViewBlock> blocks(RunScratch::kListed + 1);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = {3, 9, static_cast<int16_t>(i % 200), static_cast<int16_t>(i % 200 + 2),
                     makeBlendTerms(0x336699, VIEW_KEEP)};
    TestRows rows(true, 0);
    EXPECT_FALSE(compositor.compose(blocks.data(), static_cast<int32_t>(blocks.size()), rows));
    EXPECT_EQ(rows.rowsTaken(), 0);
}
