// renderView per scene, side by side with a plain renderer (the rule as a
// reader would write it: bench/vantrel/plain_renderer.cpp), with the
// tests' per-pixel reference renderer and with the memory bound (clearing
// plus writing every covered byte once, done with memset over the same
// byte count). Prints frames per second and, per scene, every ratio
// against the plain renderer and the renderer against memset.
//
// The speed of a shared virtual machine swings within seconds, so the four
// are timed one right after the other, round after round, each round gives
// its own ratios, and the medians over the rounds are printed. Before
// timing, each scene's frames are checked to be byte-equal in all three
// renderers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/vantrel/bench_clock.h"
#include "bench/table_row.h"
#include "bench/vantrel/plain_renderer.h"
#include "tests/vantrel/reference_renderer.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/scene_board.h"

using namespace Vantrel;
using VantrelBench::median;
using VantrelBench::nowNs;
using VantrelBench::touch;

namespace {

// A scene's frames to draw: board states spread over its first 600 frames.
struct SceneFrames {
    std::vector<std::vector<BoardItem>> boards;
    size_t coveredBytes = 0;  // clear plus every covered byte, summed over the frames
};

constexpr int kFramesPerScene = 32;

// Every scene: at least this many times the plain renderer's frames per
// second, and at most this many times the time of memset over its bytes.
constexpr double kSpeedUpTarget = 10;
constexpr double kBoundTarget = 2;
constexpr int kFrameSpacing = 600 / kFramesPerScene;

size_t coveredBytesOfBoard() {
    size_t bytes = VIEW_BYTES;
    const int64_t startX = (tilesX / 2) * static_cast<int64_t>(-boardWidth);
    const int64_t startY = (tilesY / 2) * static_cast<int64_t>(-boardHeight);
    for (const BoardItem& item : board) {
        if (item.width == BOARD_FREE) continue;
        for (int tx = 0; tx < tilesX; ++tx)
            for (int ty = 0; ty < tilesY; ++ty) {
                const int64_t X = (startX + tx * static_cast<int64_t>(boardWidth) + item.x) / item.z + 128;
                const int64_t Y = (startY + ty * static_cast<int64_t>(boardHeight) + item.y) / item.z + 128;
                const int64_t x0 = X < 0 ? 0 : X, y0 = Y < 0 ? 0 : Y;
                const int64_t x1 = X + item.width > 256 ? 256 : X + item.width;
                const int64_t y1 = Y + item.height > 256 ? 256 : Y + item.height;
                if (x1 > x0 && y1 > y0) bytes += static_cast<size_t>((x1 - x0) * (y1 - y0) * 4);
            }
    }
    return bytes;
}

const SceneFrames& framesOf(int scene) {
    static std::map<int, SceneFrames> cache;
    auto it = cache.find(scene);
    if (it != cache.end()) return it->second;
    SceneFrames& f = cache[scene];
    makeScene(scene);
    for (int frame = 1; frame <= 600; ++frame) {
        scrollBoard();
        if (frame % kFrameSpacing != 0) continue;
        f.boards.emplace_back(board, board + BOARD_SIZE);
        f.coveredBytes += coveredBytesOfBoard();
    }
    return f;
}

void loadBoard(const std::vector<BoardItem>& b) { memcpy(board, b.data(), sizeof board); }

// Seconds per frame of `passes` passes over the scene's frames.
double timeFast(const SceneFrames& f, uint8_t* view, int passes) {
    const uint64_t start = nowNs();
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& b : f.boards) {
            loadBoard(b);
            renderView(view);
            touch(view);
        }
    return static_cast<double>(nowNs() - start) / 1e9 / (passes * static_cast<double>(f.boards.size()));
}

double timePlain(const SceneFrames& f, uint8_t* view) {
    const uint64_t start = nowNs();
    for (const auto& b : f.boards) {
        loadBoard(b);
        VantrelPlain::renderView(view);
        touch(view);
    }
    return static_cast<double>(nowNs() - start) / 1e9 / static_cast<double>(f.boards.size());
}

// The frame index of the first frame where the renderers differ, or -1.
int firstMismatch(const SceneFrames& f) {
    std::vector<uint8_t> fast(VIEW_BYTES), plain(VIEW_BYTES);
    VantrelReference::View perPixel;
    for (size_t i = 0; i < f.boards.size(); ++i) {
        loadBoard(f.boards[i]);
        renderView(fast.data());
        VantrelPlain::renderView(plain.data());
        VantrelReference::renderView(perPixel);
        if (fast != plain || plain != perPixel) return static_cast<int>(i);
    }
    return -1;
}

double timeReference(const SceneFrames& f, VantrelReference::View& view) {
    const uint64_t start = nowNs();
    for (const auto& b : f.boards) {
        loadBoard(b);
        VantrelReference::renderView(view);
        touch(view.data());
    }
    return static_cast<double>(nowNs() - start) / 1e9 / static_cast<double>(f.boards.size());
}

// The same byte count written with memset into the same view memory.
double timeMemoryBound(const SceneFrames& f, uint8_t* view, int passes) {
    const uint64_t start = nowNs();
    for (int pass = 0; pass < passes; ++pass) {
        size_t left = f.coveredBytes;
        int value = 0;
        while (left > 0) {
            const size_t n = left < VIEW_BYTES ? left : VIEW_BYTES;
            memset(view, value++ & 0xFF, n);
            touch(view);
            left -= n;
        }
    }
    return static_cast<double>(nowNs() - start) / 1e9 / (passes * static_cast<double>(f.boards.size()));
}

struct SceneResult {
    std::vector<double> fast, plain, perPixel, bound, speedUp, perPixelSlowdown, vsBound;
};

// The rows of the targets' table: each scene against the plain renderer
// and against memset, and the tests' reference against the plain one.
void printTableRows(const std::vector<SceneResult>& results) {
    char row[96], target[32], figure[96];
    double slowest = 0, fastest = 1e30;
    for (int scene = 0; scene < 6; ++scene) {
        const SceneResult& r = results[scene];
        if (r.fast.empty()) continue;
        const double speedUp = median(r.speedUp), vsBound = median(r.vsBound);
        snprintf(row, sizeof row, "renderer vs a plain reference, scene %d", scene);
        snprintf(target, sizeof target, ">= %.0fx", kSpeedUpTarget);
        snprintf(figure, sizeof figure, "%.1fx", speedUp);
        printTableRow(row, target, figure, speedUp >= kSpeedUpTarget);
        snprintf(row, sizeof row, "renderer vs memset of the bytes it touches, scene %d", scene);
        snprintf(target, sizeof target, "<= %.0fx", kBoundTarget);
        snprintf(figure, sizeof figure, "%.2fx", vsBound);
        printTableRow(row, target, figure, vsBound <= kBoundTarget);
        slowest = std::max(slowest, median(r.perPixelSlowdown));
        fastest = std::min(fastest, median(r.perPixelSlowdown));
    }
    if (slowest == 0) return;
    // The tests' reference recomputes the colour share per pixel; it is
    // timed beside the plain one so the difference shows, and no ratio
    // above is taken against it.
    snprintf(figure, sizeof figure, "%.1f-%.1fx the plain one's time; ratios use the plain one", fastest, slowest);
    printTableRow("the tests' per-pixel render reference vs a plain one", "1x (ratios against the plain one)", figure,
                  true);
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments: [ROUNDS [SCENE]]; by default 21 rounds of every scene.
    int rounds = 21, only = -1;
    if (argc > 1) rounds = std::max(1, atoi(argv[1]));
    if (argc > 2) only = atoi(argv[2]);
    // Aligned as a window's or screen's buffer is (they start on a page).
    struct alignas(64) ViewBytes {
        uint8_t bytes[VIEW_BYTES];
    };
    std::unique_ptr<ViewBytes> viewBuffer(new ViewBytes());
    uint8_t* const view = viewBuffer->bytes;
    VantrelReference::View referenceView;
    std::vector<SceneResult> results(6);
    for (int scene = 0; scene < 6; ++scene) {
        const SceneFrames& f = framesOf(scene);
        makeScene(scene);  // back to the scene's settings after framesOf's scrolling
        const int mismatch = firstMismatch(f);
        if (mismatch >= 0) {
            printf("scene %d frame %d: the renderers give different bytes\n", scene, mismatch);
            return 1;
        }
        timeFast(f, view, 1);  // warm the caches and the code
        timePlain(f, view);
        timeReference(f, referenceView);
        timeMemoryBound(f, view, 1);
    }
    for (int round = 0; round < rounds; ++round) {
        for (int scene = 0; scene < 6; ++scene) {
            if (only >= 0 && scene != only) continue;
            const SceneFrames& f = framesOf(scene);
            makeScene(scene);  // the settings of the scene (its board comes from the frames)
            SceneResult& r = results[scene];
            const double fast = timeFast(f, view, 8);
            const double plain = timePlain(f, view);
            const double perPixel = timeReference(f, referenceView);
            const double bound = timeMemoryBound(f, view, 32);
            r.fast.push_back(fast);
            r.plain.push_back(plain);
            r.perPixel.push_back(perPixel);
            r.bound.push_back(bound);
            r.speedUp.push_back(plain / fast);
            r.perPixelSlowdown.push_back(perPixel / plain);
            r.vsBound.push_back(fast / bound);
        }
    }

    printf("renderView per scene (%d frames each, %d rounds, kernels: %s), frames per second and ratios (medians)\n",
           kFramesPerScene, rounds, blendKernels().name);
    printf(
        "speed-up = plain time / fast time; per-pixel = the tests' reference time / plain time;\n"
        "vs memset = fast time / memset of the bytes the frame touches\n");
    printf("%-6s %10s %10s %10s %11s %9s %10s %10s %9s\n", "scene", "fast fps", "plain fps", "per-pixel", "memset fps",
           "speed-up", "per-pixel", "vs memset", "MB/frame");
    int below = 0;
    for (int scene = 0; scene < 6; ++scene) {
        const SceneResult& r = results[scene];
        if (r.fast.empty()) continue;
        const double speedUp = median(r.speedUp), vsBound = median(r.vsBound);
        const bool met = speedUp >= kSpeedUpTarget && vsBound <= kBoundTarget;
        if (!met) ++below;
        printf("%-6d %10.0f %10.0f %10.0f %11.0f %8.1fx %9.2fx %9.2fx %9.2f %s\n", scene, 1 / median(r.fast),
               1 / median(r.plain), 1 / median(r.perPixel), 1 / median(r.bound), speedUp, median(r.perPixelSlowdown),
               vsBound, framesOf(scene).coveredBytes / static_cast<double>(kFramesPerScene) / 1e6,
               met ? "ok" : "BELOW");
    }
    printf("targets: speed-up at least %.0fx, within %.0fx of memset; %s\n", kSpeedUpTarget, kBoundTarget,
           below == 0 ? "every scene meets them" : "some scenes are below them");
    printTableRows(results);
    return 0;
}
