// The scene board and the generator of the six fixed scenes.
#include "vantrel/engine/scene_board.h"

namespace Vantrel {

// Items fill the slots from 0 upwards; a width of BOARD_FREE marks a slot as free.
BoardItem board[BOARD_SIZE];

int32_t nextItem = 0;
int32_t speedX = 0;
int32_t speedY = 0;
int32_t boardWidth = 0;
int32_t boardHeight = 0;
int32_t tilesX = 0;
int32_t tilesY = 0;

namespace {

// Positions of the scene grids are multiples of a quarter board.
constexpr int32_t kGridStep = 16384;

// The two jitter terms of the grid scenes.
int32_t jitterX(int32_t i) { return (i * 12345) % 3000; }
// For j = 0 to 3 this gives 0, 321, 642 and 963; jitterX gives 0, 345, 690 and 1035.
int32_t jitterY(int32_t j) { return (j * 54321) % 3000; }

// An item whose colour follows from its depth, as every scene item's does.
void addDepthItem(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height) {
    addItem(x, y, z, width, height, depthColor(z));
}

// The 4 x 4 grid without the four cells where i <= 1 and j <= 1.
void addGrid(int32_t base) {
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            // Twelve cells remain. With base 10000, cell (3, 0) is (1035 + 10000) / 500 = 22 wide
            // and 10000 / 500 = 20 high.
            if (i <= 1 && j <= 1) continue;
            addDepthItem(i * kGridStep, j * kGridStep, 500, (jitterX(i) + base) / 500, (jitterY(j) + base) / 500);
        }
}

void buildScene0() {
    addDepthItem(9000, 9000, 500, 50, 50);
    addGrid(10000);
    for (int32_t layer = 0; layer < 8; ++layer) {
        // Depth runs from 500 to 150, so the divisions below never meet zero. Sizes grow from 40 x
        // 24 in layer 0 to 86 x 56 in layer 7.
        const int32_t z = 500 - 50 * layer;
        for (int32_t r = 0; r < 4; ++r)
            addDepthItem(0, r * kGridStep, z, (20000 - 1000 * layer) / z, (12000 - 500 * layer) / z);
    }
    for (int32_t b = 0; b < 8; ++b) addDepthItem(0, b * 8192, 100, 200, 64);
    applySettings({40, 300, 65536, 65536, 4, 4});
}

// Scenes 1 and 4 share a shape: three fixed items, then sixteen squares
// receding in depth, the first six of them with a wide partner.
void addReceding(int32_t x, int32_t partnerX, int32_t firstZ) {
    // firstZ must stay above 150, or z reaches 0 within the sixteen steps and the divisions fail.
    // From 160 the depth ends at 10 and the squares grow from 100 to 1600.
    for (int32_t s = 0; s < 16; ++s) {
        const int32_t z = firstZ - 10 * s;
        addDepthItem(x, 0, z, 16000 / z, 16000 / z);
        if (s <= 5) addDepthItem(partnerX, 16000, z, 40000 / z, 16000 / z);
    }
}

void buildScene1() {
    addDepthItem(12000, 12000, 400, 120, 120);
    addDepthItem(12000, 44000, 400, 120, 20);
    addDepthItem(44000, 12000, 400, 20, 120);
    addReceding(0, 9600, 400);
    applySettings({128, 512, 65536, 65536, 4, 4});
}

// Each step adds two items and their mirror images at -d, 64 in all. While d moves out from 7000
// to 52000, the depth falls from 1600 to 100.
void buildScene2() {
    for (int32_t s = 0; s < 16; ++s) {
        const int32_t z = 1600 - 100 * s;
        const int32_t d = 7000 + 3000 * s;
        addDepthItem(d, 0, z, 24000 / z, 5000 / z);
        addDepthItem(d, 50000, z, 4000 / z, 10000 / z);
        addDepthItem(-d, 0, z, 24000 / z, 5000 / z);
        addDepthItem(-d, 50000, z, 4000 / z, 10000 / z);
    }
    applySettings({0, 1200, 0, 65536, 1, 10});
}

void buildScene3() {
    addDepthItem(9000, 9000, 500, 60, 60);
    addGrid(12000);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            // Five of the grid's cells pass, (0, 3), (1, 2), (2, 1), (3, 0) and (3, 3), and each
            // gets a second item at depth 480 over the grid's 500.
            if (!(i > 1 || j > 1) || (i + j) % 3 != 0) continue;
            addDepthItem(i * kGridStep, j * kGridStep, 480, (jitterX(i) + 9000) / 480, (jitterY(j) + 9000) / 480);
        }
    addDepthItem(9000, 9000, 480, 41, 41);
    addDepthItem(9000, 9000, 450, 44, 44);
    addDepthItem(32768, 40000, 420, 156, 11);
    addDepthItem(30000, 32768, 370, 12, 177);
    addDepthItem(32768, 0, 8, 8192, 1250);
    applySettings({10, 100, 65536, 65536, 4, 4});
}

void buildScene4() {
    addDepthItem(32000, 12000, 160, 300, 300);
    addDepthItem(32000, 44000, 160, 300, 50);
    addDepthItem(64000, 12000, 160, 50, 300);
    addReceding(20000, 29600, 160);
    applySettings({0, 128, 65536, 65536, 2, 2});
}

// Row offsets of scene 5: the change applied after each of the 16 rows.
constexpr int32_t kScene5Steps[16] = {2000, 2000, 2000, 2000, -3500, -3500, 1500,  1500,
                                      1500, 1500, 1500, 1500, -2000, -2000, -2000, -2000};

// Two columns mirror each other, at offset and 16000 - offset. The offset runs 0, 2000, 4000,
// 6000, 8000, 4500 and so on, so the columns meet at 8000 in row 4 and have crossed in row 12, at
// 10000 and 6000. It starts from 0 again in each band; 160 items in all.
void buildScene5() {
    for (int32_t band = 0; band < 5; ++band) {
        const int32_t z = 200 - 10 * band;
        int32_t offset = 0;
        for (int32_t r = 0; r < 16; ++r) {
            addDepthItem(offset, r * 4096, z, 16000 / z, 4096 / z);
            addDepthItem(16000 - offset, r * 4096, z, 16000 / z, 4096 / z);
            offset += kScene5Steps[r];
        }
    }
    applySettings({-64, 256, 65536, 65536, 2, 2});
}

using SceneBuilder = void (*)();
// The position is the scene's number. SCENE_COUNT must match the entries: a larger one would leave
// null pointers for makeScene to call.
constexpr SceneBuilder kScenes[SCENE_COUNT] = {buildScene0, buildScene1, buildScene2,
                                               buildScene3, buildScene4, buildScene5};

}  // namespace

BoardSettings currentSettings() { return {speedX, speedY, boardWidth, boardHeight, tilesX, tilesY}; }

void applySettings(const BoardSettings& settings) {
    speedX = settings.speedX;
    speedY = settings.speedY;
    boardWidth = settings.boardWidth;
    boardHeight = settings.boardHeight;
    tilesX = settings.tilesX;
    tilesY = settings.tilesY;
}

// Free slots are copied too, and nextItem goes along, so that after restoreBoard addItem carries
// on at the same slot.
void saveBoard(BoardState& state) {
    for (int32_t slot = 0; slot < BOARD_SIZE; ++slot) state.items[slot] = board[slot];
    state.nextItem = nextItem;
    state.settings = currentSettings();
}

void restoreBoard(const BoardState& state) {
    for (int32_t slot = 0; slot < BOARD_SIZE; ++slot) board[slot] = state.items[slot];
    nextItem = state.nextItem;
    applySettings(state.settings);
}

// Only the width is reset; the other fields keep their old values, and nextItem is left to the
// caller.
void clearBoard() {
    for (BoardItem& item : board) item.width = BOARD_FREE;
}

void makeScene(int n) {
    nextItem = 0;
    clearBoard();
    // So 7 builds scene 1 and -6 builds scene 0, while -1 leaves the board empty and the settings
    // as they were.
    const int k = n % SCENE_COUNT;  // takes the sign of n
    if (k < 0 || k >= SCENE_COUNT) return;
    kScenes[k]();
}

void startScenes() {
    clearBoard();
    makeScene(1);
}

// Nearer items come out brighter in red and green, and blue is constant. For z = 500, 39168 / 501
// = 78 and 43520 / 501 = 86, which gives 0x4E56DD. A z of -1 would divide by zero.
uint32_t depthColor(int z) {
    // Truncating division; every generated depth is positive.
    const int32_t d = z + 1;
    const uint32_t red = static_cast<uint32_t>(0x9900 / d);
    const uint32_t green = static_cast<uint32_t>(0xAA00 / d);
    return (red << 16) | (green << 8) | 0xDDu;
}

void addItem(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, uint32_t color) {
    // On a full board the item is dropped without a sign to the caller. Freed slots below nextItem
    // are not looked for.
    if (nextItem > BOARD_SIZE - 1) return;
    BoardItem& item = board[nextItem];
    item.x = x;
    item.y = y;
    item.z = z;
    item.width = width;
    item.height = height;
    item.color = static_cast<int32_t>(color);
    ++nextItem;
}

}  // namespace Vantrel
