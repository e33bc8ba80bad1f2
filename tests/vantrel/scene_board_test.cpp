/*
 * Checks that scenes built by number fill the engine's global board and settings with the expected
 * literal values, and that adding and clearing items keep the board's rules. The board, its item
 * count and the settings are globals that outlive a test, so each test that reads them first calls
 * makeScene to set its own starting state. Single slots are compared field by field, and whole
 * states are flattened into vectors so that two builds can be compared at once.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vantrel/engine/scene_board.h"

using namespace Vantrel;

namespace {

struct Item {
    int32_t x, y, z, width, height;
};

// The colour is not passed in: it is recomputed from the wanted z, so a wrong formula would pass
// here. The literal colours checked beside some calls pin the formula itself.
void expectItem(int slot, const Item& want) {
    const BoardItem& got = board[slot];
    EXPECT_EQ(got.x, want.x) << "slot " << slot;
    EXPECT_EQ(got.y, want.y) << "slot " << slot;
    EXPECT_EQ(got.z, want.z) << "slot " << slot;
    EXPECT_EQ(got.width, want.width) << "slot " << slot;
    EXPECT_EQ(got.height, want.height) << "slot " << slot;
    EXPECT_EQ(static_cast<uint32_t>(got.color), depthColor(want.z)) << "slot " << slot;
}

// Free slots are included with whatever fields they still hold, so two equal snapshots agree on
// leftovers too, not just on the items in use.
std::vector<int32_t> snapshot() {
    std::vector<int32_t> s;
    for (const BoardItem& b : board) s.insert(s.end(), {b.x, b.y, b.z, b.width, b.height, b.color});
    s.insert(s.end(), {nextItem, speedX, speedY, boardWidth, boardHeight, tilesX, tilesY});
    return s;
}

}  // namespace

// The depths 8, 100 and 150 give values wider than 24 bits, such as 0x10320DD for 150, and those
// upper bits must survive. From 160 on the listed results fit in 24 bits.
TEST(DepthColor, GivesTheUnclampedFormula) {
    const struct {
        int z;
        uint32_t color;
    } cases[] = {{8, 0x1112E3DD}, {100, 0x183AEDD}, {150, 0x10320DD}, {160, 0xF30EDD}, {370, 0x6975DD},
                 {400, 0x616CDD}, {420, 0x5D67DD},  {450, 0x5660DD},  {480, 0x515ADD}, {500, 0x4E56DD}};
    for (const auto& c : cases) EXPECT_EQ(depthColor(c.z), c.color) << "z " << c.z;
}

TEST(MakeScene, BuildsEachSceneWithItsCountAndSettings) {
    const struct {
        int items, speedX, speedY, boardWidth, boardHeight, tilesX, tilesY;
    } scenes[6] = {
        {53, 40, 300, 65536, 65536, 4, 4}, {25, 128, 512, 65536, 65536, 4, 4}, {64, 0, 1200, 0, 65536, 1, 10},
        {23, 10, 100, 65536, 65536, 4, 4}, {25, 0, 128, 65536, 65536, 2, 2},   {160, -64, 256, 65536, 65536, 2, 2},
    };
    for (int n = 0; n < 6; ++n) {
        makeScene(n);
        const auto& s = scenes[n];
        EXPECT_EQ(nextItem, s.items) << "scene " << n;
        // Used slots must be contiguous from 0 and the rest free. Scene 3 with 23 items follows
        // scene 2 with 64, so slots 23 to 63 must have been freed in between.
        for (int slot = 0; slot < BOARD_SIZE; ++slot) {
            const bool used = slot < s.items;
            EXPECT_EQ(board[slot].width != BOARD_FREE, used) << "scene " << n << " slot " << slot;
            if (used) {
                EXPECT_EQ(static_cast<uint32_t>(board[slot].color), depthColor(board[slot].z));
            }
        }
        EXPECT_EQ(speedX, s.speedX);
        EXPECT_EQ(speedY, s.speedY);
        EXPECT_EQ(boardWidth, s.boardWidth);
        EXPECT_EQ(boardHeight, s.boardHeight);
        EXPECT_EQ(tilesX, s.tilesX);
        EXPECT_EQ(tilesY, s.tilesY);
    }
}

TEST(MakeScene, PlacesTheListedItemsInOrder) {
    makeScene(0);
    expectItem(0, {9000, 9000, 500, 50, 50});
    expectItem(1, {0, 32768, 500, 20, 21});       // grid starts at i 0, j 2
    expectItem(12, {49152, 49152, 500, 22, 21});  // last grid cell
    expectItem(13, {0, 0, 500, 40, 24});          // first layer
    expectItem(44, {0, 49152, 150, 86, 56});      // last layer
    EXPECT_EQ(static_cast<uint32_t>(board[44].color), 0x10320DDu);
    expectItem(52, {0, 57344, 100, 200, 64});

    makeScene(1);
    expectItem(3, {0, 0, 400, 40, 40});
    EXPECT_EQ(static_cast<uint32_t>(board[3].color), 0x616CDDu);
    expectItem(4, {9600, 16000, 400, 100, 40});
    expectItem(24, {0, 0, 250, 64, 64});

    makeScene(2);
    expectItem(0, {7000, 0, 1600, 15, 3});
    expectItem(2, {-7000, 0, 1600, 15, 3});
    expectItem(63, {-52000, 50000, 100, 40, 100});

    makeScene(3);
    // The sparse grid: (0,3), (1,2), (2,1), (3,0), (3,3).
    const Item sparse[5] = {{0, 49152, 480, 18, 20},
                            {16384, 32768, 480, 19, 20},
                            {32768, 16384, 480, 20, 19},
                            {49152, 0, 480, 20, 18},
                            {49152, 49152, 480, 20, 20}};
    for (int i = 0; i < 5; ++i) expectItem(13 + i, sparse[i]);
    const Item fixed[5] = {{9000, 9000, 480, 41, 41},
                           {9000, 9000, 450, 44, 44},
                           {32768, 40000, 420, 156, 11},
                           {30000, 32768, 370, 12, 177},
                           {32768, 0, 8, 8192, 1250}};
    const uint32_t fixedColors[5] = {0x515ADD, 0x5660DD, 0x5D67DD, 0x6975DD, 0x1112E3DD};
    for (int i = 0; i < 5; ++i) {
        expectItem(18 + i, fixed[i]);
        EXPECT_EQ(static_cast<uint32_t>(board[18 + i].color), fixedColors[i]);
    }

    makeScene(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<uint32_t>(board[i].color), 0xF30EDDu);
    expectItem(24, {20000, 0, 10, 1600, 1600});

    makeScene(5);
    expectItem(0, {0, 0, 200, 80, 20});
    expectItem(1, {16000, 0, 200, 80, 20});
    // Rows are 4096 apart and slots 0 and 1 share row 0, so slot 12 opens row 6 at y 24576.
    expectItem(12, {1000, 6 * 4096, 200, 80, 20});  // e(6) = 4500 - 3500
    expectItem(159, {12000, 61440, 160, 100, 25});
}

TEST(MakeScene, ReducesTheNumberModuloSix) {
    makeScene(1);
    const auto one = snapshot();
    // Another scene is built in between, so the match below shows that 7 really rebuilt scene 1 (7
    // % 6 = 1).
    makeScene(3);
    makeScene(7);
    EXPECT_EQ(snapshot(), one);
    makeScene(1);
    EXPECT_EQ(snapshot(), one);  // no state carried between builds

    makeScene(0);
    const auto zero = snapshot();
    makeScene(6);
    EXPECT_EQ(snapshot(), zero);
}

TEST(MakeScene, NegativeNumberLeavesAnEmptyBoardAndTheSettings) {
    // Scene 5 supplies known settings; the negative number must empty the board yet leave them as
    // they were.
    makeScene(5);
    makeScene(-1);
    EXPECT_EQ(nextItem, 0);
    for (const BoardItem& b : board) EXPECT_EQ(b.width, BOARD_FREE);
    EXPECT_EQ(speedX, -64);
    EXPECT_EQ(speedY, 256);
    EXPECT_EQ(tilesX, 2);
    EXPECT_EQ(tilesY, 2);
    EXPECT_EQ(boardWidth, 65536);
}

TEST(AddItem, DropsItemsOnceTheBoardIsFull) {
    makeScene(-1);  // empty board
    // Each x equals its slot number, so the last slot shows at the end whether the surplus item,
    // with x -5, replaced it.
    for (int i = 0; i < BOARD_SIZE; ++i) addItem(i, 0, 1, 1, 1, 0);
    EXPECT_EQ(nextItem, BOARD_SIZE);
    addItem(-5, -5, 9, 9, 9, 9);
    EXPECT_EQ(nextItem, BOARD_SIZE);
    EXPECT_EQ(board[BOARD_SIZE - 1].x, BOARD_SIZE - 1);
}

TEST(ClearBoard, FreesSlotsAndKeepsEverythingElse) {
    makeScene(1);
    // The snapshot is taken after this call and later compared with a plain makeScene(1), so
    // startScenes must leave exactly scene 1's state.
    startScenes();
    const auto built = snapshot();
    clearBoard();
    // Only the width marks a slot as free: the count stays at 25 and slot 3 keeps its x and z, so
    // clearing alone does not make addItem start again at slot 0.
    EXPECT_EQ(nextItem, 25);
    EXPECT_EQ(board[3].x, 0);
    EXPECT_EQ(board[3].z, 400);
    EXPECT_EQ(board[3].width, BOARD_FREE);
    makeScene(1);
    EXPECT_EQ(snapshot(), built);
}
