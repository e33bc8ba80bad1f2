// vantrel_screen's frame (scroll, render, copy to the screen) against the
// engine alone (scroll, render), at 16, 24 and 32 bits per pixel on an
// 800 x 600 framebuffer. Rounds alternate the two, each round gives its own
// ratio, and the medians are printed with the target: the program keeps at
// least 0.8 of the engine's frame rate at every depth.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/vantrel/bench_clock.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"
#include "vantrel/screen/view_blitter.h"

using namespace Vantrel;
using VantrelBench::median;
using VantrelBench::nowNs;
using VantrelBench::touch;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kFramesPerRun = 300;

// Everything the engine's frames depend on, with the scene countdown.
struct EngineState {
    std::vector<BoardItem> items;
    int32_t next, sx, sy, bw, bh, tx, ty;
    int scene, left;

    static EngineState save(int scene, int left) {
        return EngineState{std::vector<BoardItem>(board, board + BOARD_SIZE), nextItem, speedX, speedY, boardWidth,
                           boardHeight, tilesX, tilesY, scene, left};
    }
    void restore(int& sceneOut, int& leftOut) const {
        std::copy(items.begin(), items.end(), board);
        nextItem = next;
        speedX = sx;
        speedY = sy;
        boardWidth = bw;
        boardHeight = bh;
        tilesX = tx;
        tilesY = ty;
        sceneOut = scene;
        leftOut = left;
    }
};

// Seconds per frame over one run of frames; the board runs on from where the
// last run left it, scene after scene as the program shows them.
double timeFrames(std::vector<uint8_t>& view, uint8_t* framebuffer, int bytesPerPixel, int& scene, int& left) {
    const uint64_t start = nowNs();
    for (int i = 0; i < kFramesPerRun; ++i) {
        scrollBoard();
        renderView(view.data());
        if (framebuffer != nullptr) blitView(view.data(), framebuffer, kWidth, kHeight, bytesPerPixel);
        touch(view.data());
        if (--left == 0) {
            left = 600;
            scene = (scene + 1) % 6;
            makeScene(scene);
        }
    }
    return static_cast<double>(nowNs() - start) / 1e9 / kFramesPerRun;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    std::vector<uint8_t> view(VIEW_BYTES);
    std::vector<uint8_t> framebuffer(static_cast<size_t>(kWidth) * kHeight * 4);
    const int depths[] = {2, 3, 4};
    std::vector<double> ratios[3], engineFps[3], programFps[3];
    clearBoard();
    int scene = 1, left = 300;
    makeScene(scene);
    timeFrames(view, framebuffer.data(), 4, scene, left);  // warm up
    for (int round = 0; round < rounds; ++round)
        for (int d = 0; d < 3; ++d) {
            // Both runs draw the same frames: the engine's state is put back in between.
            const EngineState saved = EngineState::save(scene, left);
            const double engine = timeFrames(view, nullptr, depths[d], scene, left);
            saved.restore(scene, left);
            const double program = timeFrames(view, framebuffer.data(), depths[d], scene, left);
            ratios[d].push_back(engine / program);
            engineFps[d].push_back(1 / engine);
            programFps[d].push_back(1 / program);
        }
    printf("vantrel_screen frame vs the engine alone (%d frames a run, %d rounds, medians)\n", kFramesPerRun, rounds);
    printf("%-6s %12s %12s %8s\n", "bpp", "engine fps", "program fps", "ratio");
    for (int d = 0; d < 3; ++d)
        printf("%-6d %12.0f %12.0f %7.2fx\n", depths[d] * 8, median(engineFps[d]), median(programFps[d]),
               median(ratios[d]));
    printf("target: ratio at least 0.80x at every depth\n");
    return 0;
}
