#include <gtest/gtest.h>

#include <limits.h>

#include <vector>

#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"

using namespace Vantrel;

namespace {

// A view with guard bytes on both sides, to catch writes outside it.
class GuardedView {
public:
    static constexpr size_t kGuard = 4096;
    GuardedView() : bytes_(VIEW_BYTES + 2 * kGuard, 0x5A) { clearView(data()); }
    uint8_t* data() { return bytes_.data() + kGuard; }
    const uint8_t* pixel(int col, int row) const { return bytes_.data() + kGuard + (row * 256 + col) * 4; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != 0x5A || bytes_[bytes_.size() - 1 - i] != 0x5A) return false;
        return true;
    }
    bool isWhite(int col, int row) const {
        const uint8_t* p = pixel(col, row);
        return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
    }

private:
    std::vector<uint8_t> bytes_;
};

// An empty board with the given settings, for hand-made items.
void emptyBoard(int32_t tx, int32_t ty, int32_t bw, int32_t bh, int32_t sx = 0, int32_t sy = 0) {
    makeScene(-1);  // empty board, settings set below
    applySettings({sx, sy, bw, bh, tx, ty});
}

}  // namespace

TEST(BlendRect, ClipsToTheView) {
    struct Case {
        int32_t x, y, w, h;
        int left, top, right, bottom;  // expected covered pixels, [left, right) x [top, bottom)
    } cases[] = {
        {-10, 0, 10, 5, 0, 0, 0, 0},  // far edge at 0: nothing
        {-10, 0, 11, 5, 0, 0, 1, 5},  // column 0 only
        {256, 0, 5, 5, 0, 0, 0, 0},   // passes the entry test, covers nothing
        {257, 3, 5, 5, 0, 0, 0, 0},
        {3, 256, 5, 5, 0, 0, 0, 0},
        {3, 4, 0, 5, 0, 0, 0, 0},
        {3, 4, -1, 5, 0, 0, 0, 0},
        {250, 250, 100, 100, 250, 250, 256, 256},
        {-100, -50, 8192, 1250, 0, 0, 256, 256},  // scene 3's largest item
        {10, 20, 3, 2, 10, 20, 13, 22},
        {-10, 7, INT_MAX, 1, 0, 7, 256, 8},
        {INT_MAX - 5, 0, 100, 1, 0, 0, 0, 0},  // far edge beyond 32 bits
        {INT_MIN, 0, -1, 1, 0, 0, 0, 0},       // far edge below 32 bits: nothing, no wrap
    };
    for (const Case& c : cases) {
        GuardedView view;
        blendRect(view.data(), c.x, c.y, c.w, c.h, 0x4E56DD, VIEW_KEEP);
        EXPECT_TRUE(view.guardsIntact());
        int wrong = 0;
        for (int row = 0; row < 256; ++row)
            for (int col = 0; col < 256; ++col) {
                const bool inside = col >= c.left && col < c.right && row >= c.top && row < c.bottom;
                if (view.isWhite(col, row) == inside) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(BlendRect, BlendsOntoWhiteAndKeepsTheFourthByte) {
    GuardedView view;
    uint8_t* p = view.data() + (5 * 256 + 7) * 4;
    p[3] = 0x12;
    blendRect(view.data(), 7, 5, 1, 1, 0x4E56DD, VIEW_KEEP);
    EXPECT_EQ(p[0], 248);
    EXPECT_EQ(p[1], 223);
    EXPECT_EQ(p[2], 221);
    blendRect(view.data(), 7, 5, 1, 1, 0x4E56DD, VIEW_KEEP);
    EXPECT_EQ(p[0], 242);
    EXPECT_EQ(p[1], 197);
    EXPECT_EQ(p[2], 193);
    EXPECT_EQ(p[3], 0x12);
    // Bits 24-31 of the colour are ignored: scene 3's depth-8 colour.
    GuardedView a, b;
    blendRect(a.data(), 0, 0, 9, 9, 0x1112E3DD, VIEW_KEEP);
    blendRect(b.data(), 0, 0, 9, 9, 0x0012E3DD, VIEW_KEEP);
    EXPECT_EQ(memcmp(a.data(), b.data(), VIEW_BYTES), 0);
}

TEST(BlendRect, HonoursOtherWeights) {
    GuardedView view;
    blendRect(view.data(), 0, 0, 5, 1, 0x000000, 0);       // colour only
    blendRect(view.data(), 0, 1, 5, 1, 0x000000, 65536);   // old pixel only
    blendRect(view.data(), 0, 2, 5, 1, 0x102030, 0x8000);  // half and half, both floored
    EXPECT_EQ(view.pixel(4, 0)[0], 0);
    EXPECT_EQ(view.pixel(4, 1)[0], 255);
    const uint8_t* half = view.pixel(4, 2);
    EXPECT_EQ(half[0], 127 + 0x18);
    EXPECT_EQ(half[1], 127 + 0x10);
    EXPECT_EQ(half[2], 127 + 0x08);
}

TEST(ScrollBoard, WrapsWithTheBoardMasks) {
    emptyBoard(1, 1, 0, 65536, -64, 256);
    addItem(0, 65400, 10, 1, 1, 0);
    addItem(-7000, 0, 10, 1, 1, 0);
    addItem(INT_MAX, INT_MAX, 10, 1, 1, 0);
    board[3] = {5, 5, 10, BOARD_FREE, 1, 0};  // a free slot is not moved
    scrollBoard();
    EXPECT_EQ(board[0].x, -64);  // no wrap across: the mask is all ones
    EXPECT_EQ(board[0].y, 120);  // (65400 + 256) & 65535
    EXPECT_EQ(board[1].x, -7064);
    EXPECT_EQ(board[2].x, INT_MAX - 64);
    EXPECT_EQ(board[2].y, (INT_MIN + 255) & 65535);  // the 32-bit sum wraps before the mask
    EXPECT_EQ(board[3].x, 5);
    EXPECT_EQ(board[3].y, 5);

    emptyBoard(1, 1, 65536, 65536, -64, 0);
    addItem(0, 0, 10, 1, 1, 0);
    scrollBoard();
    EXPECT_EQ(board[0].x, 65472);

    makeScene(2);  // negative x and no wrap across: x never changes
    const int32_t x = board[2].x;
    scrollBoard();
    EXPECT_EQ(board[2].x, x);
    EXPECT_EQ(x, -7000);
}

TEST(RenderView, ProjectsWithTruncationTowardZero) {
    emptyBoard(1, 1, 65536, 65536);
    addItem(-1, -1, 160, 1, 1, 0x000000);  // -1 / 160 is 0: lands on (128, 128)
    GuardedView view;
    memset(view.data(), 0, VIEW_BYTES);
    renderView(view.data());
    EXPECT_FALSE(view.isWhite(128, 128));
    EXPECT_TRUE(view.isWhite(127, 127));
    EXPECT_TRUE(view.isWhite(127, 128));
    EXPECT_TRUE(view.isWhite(128, 127));
}

TEST(RenderView, DrawsEveryCopyDownFromTheFirstTile) {
    // Ten copies down from -327680, one across at 0; at depth 2048 they
    // land on rows -32, 0, 32, ..., 256.
    emptyBoard(1, 10, 0, 65536);
    addItem(0, 0, 2048, 1, 1, 0x000000);
    GuardedView view;
    renderView(view.data());
    EXPECT_TRUE(view.guardsIntact());
    for (int row = 0; row < 256; ++row)
        for (int col = 0; col < 256; ++col) {
            const bool copy = col == 128 && row % 32 == 0;
            EXPECT_EQ(view.isWhite(col, row), !copy) << col << "," << row;
            EXPECT_EQ(view.pixel(col, row)[3], 0xFF);
        }
}

TEST(RenderView, DrawsCopiesAcrossFromMinusHalfTheTiles) {
    // Four copies across at -131072, -65536, 0, 65536 at depth 1024:
    // columns 0, 64, 128, 192.
    emptyBoard(4, 1, 65536, 65536);
    addItem(0, 0, 1024, 1, 1, 0x000000);
    GuardedView view;
    renderView(view.data());
    int drawn = 0;
    for (int col = 0; col < 256; ++col)
        if (!view.isWhite(col, 128)) {
            EXPECT_EQ(col % 64, 0);
            ++drawn;
        }
    EXPECT_EQ(drawn, 4);
}
