// The engine's renderer against the plain per-pixel renderer, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/vantrel/reference_renderer.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"

using namespace Vantrel;

namespace {

// Index of the first differing byte, or -1.
long firstDifference(const std::vector<uint8_t>& fast, const VantrelReference::View& reference) {
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i] != reference[i]) return static_cast<long>(i);
    return -1;
}

void expectSameAsReference(const std::vector<uint8_t>& fast, const char* what, int scene, int frame) {
    VantrelReference::View reference;
    VantrelReference::renderView(reference);
    const long at = firstDifference(fast, reference);
    ASSERT_EQ(at, -1) << what << " scene " << scene << " frame " << frame << " byte " << at << " (pixel "
                      << (at / 4) % 256 << "," << (at / 4) / 256 << ")";
}

}  // namespace

TEST(RenderExactness, First200FramesOfEveryScene) {
    std::vector<uint8_t> view(VIEW_BYTES);
    for (int scene = 0; scene < 6; ++scene) {
        makeScene(scene);
        for (int frame = 1; frame <= 200; ++frame) {
            scrollBoard();
            renderView(view.data());
            expectSameAsReference(view, "renderView", scene, frame);
        }
    }
}

TEST(StepFrame, ChangesSceneOnFrame302AndEvery600After) {
    sceneIndex = 1;
    sceneCountdown = 301;
    firstFrame = true;
    startScenes();

    const std::map<int, int> changes = {{302, 2}, {902, 3}, {1502, 4}, {2102, 5}, {2702, 0}, {3302, 1}};
    std::vector<uint8_t> view(VIEW_BYTES);
    int expectedScene = 1;
    for (int frame = 1; frame <= 3303; ++frame) {
        const int32_t before = sceneIndex;
        stepFrame(view.data());
        auto change = changes.find(frame);
        if (change != changes.end()) {
            expectedScene = change->second;
            ASSERT_EQ(sceneCountdown, 600);
        }
        ASSERT_EQ(sceneIndex, expectedScene) << "frame " << frame;
        if (sceneIndex != before) {
            // A fresh scene, scrolled once before its first frame.
            std::vector<BoardItem> now(board, board + BOARD_SIZE);
            const int32_t items = nextItem;
            makeScene(sceneIndex);
            scrollBoard();
            ASSERT_EQ(nextItem, items);
            ASSERT_EQ(memcmp(now.data(), board, sizeof board), 0) << "frame " << frame;
        }
        // The frames around each change, drawn exactly.
        for (const auto& c : changes)
            if (frame >= c.first - 2 && frame <= c.first + 2)
                expectSameAsReference(view, "stepFrame", sceneIndex, frame);
    }
}

TEST(RenderExactness, BoardsWithMoreCopiesThanOnePassHolds) {
    // 100 x 100 copies 4 pixels apart: thousands of them in the view.
    makeScene(-1);
    tilesX = tilesY = 100;
    boardWidth = boardHeight = 64;
    addItem(0, 0, 16, 3, 3, depthColor(16));
    addItem(8, 24, 16, 5, 2, depthColor(400));
    std::vector<uint8_t> view(VIEW_BYTES);
    renderView(view.data());
    expectSameAsReference(view, "renderView", -1, 1);
}

TEST(RenderExactness, EveryBoardSlotWithSixteenCopies) {
    // 256 items of 4 x 4 copies, all projected together: more room than the
    // frame's rectangles may take, however few of them show. With the
    // copies far apart few show and all are gathered; close together they
    // fill the gathering and the frame is drawn another way.
    for (int32_t step : {1 << 20, 64}) {
        makeScene(-1);
        tilesX = tilesY = 4;
        boardWidth = boardHeight = step;
        for (int32_t i = 0; i < BOARD_SIZE; ++i)
            addItem(i * 37 % 1000 - 500, i * 91 % 1000 - 500, 8 + i % 5, 3 + i % 7, 2 + i % 5,
                    depthColor(8 + i % 5));
        std::vector<uint8_t> view(VIEW_BYTES);
        renderView(view.data());
        expectSameAsReference(view, "full board", step, 1);
    }
}

TEST(RenderExactness, CopiesAtTheEdgesOfTheView) {
    // One item, three copies per axis 2^20 board units apart: the middle copy
    // sits at board offset v, the others far outside. v sweeps both values
    // where a span starts or stops covering a view pixel, on each axis.
    std::vector<uint8_t> view(VIEW_BYTES);
    const int32_t zs[] = {1, 7, 160};
    const int32_t sizes[] = {1, 3, 300};
    for (int32_t z : zs)
        for (int32_t size : sizes) {
            const int32_t firstShown = (-128 - size) * z + 1;  // smallest v that shows
            const int32_t lastShown = 128 * z - 1;             // largest v that shows
            for (int32_t edge : {firstShown, lastShown})
                for (int32_t d : {-z - 1, -z, -z + 1, -1, 0, 1, z - 1, z, z + 1})
                    for (int axis = 0; axis < 2; ++axis) {
                        makeScene(-1);
                        tilesX = tilesY = 3;
                        boardWidth = boardHeight = 1 << 20;
                        const int32_t v = edge + d;
                        if (axis == 0)
                            addItem(v, 0, z, size, 5, 0x4E56DD);
                        else
                            addItem(0, v, z, 5, size, 0x4E56DD);
                        renderView(view.data());
                        expectSameAsReference(view, "edge", axis, v);
                    }
        }
}

// The renderer keeps what it works out from each slot's depth, size and
// colour between frames; a slot changed in place must be drawn as it is now.
TEST(RenderExactness, SlotsChangedBetweenFrames) {
    std::vector<uint8_t> view(VIEW_BYTES);
    makeScene(2);
    scrollBoard();
    renderView(view.data());
    expectSameAsReference(view, "before", 2, 1);
    const struct {
        int32_t BoardItem::*field;
        int32_t value;
    } changes[] = {{&BoardItem::z, 700},    {&BoardItem::z, -3},           {&BoardItem::width, 90},
                   {&BoardItem::height, 1}, {&BoardItem::color, 0x102030}, {&BoardItem::width, BOARD_FREE},
                   {&BoardItem::width, 12}};
    int frame = 2;
    for (const auto& c : changes) {
        board[5].*c.field = c.value;
        renderView(view.data());
        expectSameAsReference(view, "changed slot", 2, frame++);
    }
}

// Settings the scenes never use, each taking the renderer off its usual
// path: copies on top of each other, steps that fall or are no power of
// two, offsets that wrap around 32 bits, a single copy, items with a
// depth of 1 or below zero, a copy shown at the largest offsets.
TEST(RenderExactness, UnusualSettings) {
    const struct {
        const char* what;
        int32_t tilesAcross, tilesDown, width, height;
    } settings[] = {
        {"no step", 5, 5, 0, 0},
        {"falling steps", 4, 3, -4096, -20000},
        {"steps of no power of two", 7, 6, 3000, 12345},
        {"offsets that wrap", 6, 6, 1 << 30, 1 << 30},
        {"one copy far apart", 1, 1, 1 << 24, 1 << 24},
        {"no copies across", 0, 4, 4096, 4096},
    };
    const BoardItem items[] = {
        {100, 200, 16, 30, 20, 0x4E56DD},
        {-3000, 1500, 50, 9, 40, 0x102030},
        {INT32_MAX - 500, 0, 1, 12, 12, 0x807060},
        {0, INT32_MIN + 700, 4, 300, 5, 0x336699},
        {5, -7, -3, 40, 40, 0xCC2211},
        {64, 64, 1, 1, 1, 0xABCDEF},
        {INT32_MAX - 1000, INT32_MAX - 1000, 1 << 24, 200, 200, 0x4E56DD},  // shown at the very bottom right
    };
    std::vector<uint8_t> view(VIEW_BYTES);
    int frame = 0;
    for (const auto& s : settings) {
        makeScene(-1);
        tilesX = s.tilesAcross;
        tilesY = s.tilesDown;
        boardWidth = s.width;
        boardHeight = s.height;
        for (const BoardItem& item : items)
            addItem(item.x, item.y, item.z, item.width, item.height, static_cast<uint32_t>(item.color));
        renderView(view.data());
        expectSameAsReference(view, s.what, -1, ++frame);
    }
}
