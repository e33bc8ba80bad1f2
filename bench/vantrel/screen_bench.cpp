// vantrel_screen's frame (scroll, render onto the screen) against the
// engine alone (scroll, render into a view), at 16, 24 and 32 bits per pixel on an
// 800 x 600 framebuffer. Rounds alternate the two, each round gives its own
// ratio, and the medians are printed with the target: the program keeps at
// least 0.8 of the engine's frame rate at every depth.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/vantrel/bench_clock.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"
#include "vantrel/screen/screen_rows.h"

using namespace Vantrel;
using VantrelBench::median;
using VantrelBench::nowNs;
using VantrelBench::touch;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kFramesPerRun = 300;
constexpr double kTarget = 0.8;

// The engine's state with the scene countdown.
struct RunState {
    BoardState board;
    int scene, left;
};

// Seconds per frame over one run of frames; the board runs on from where the
// last run left it, scene after scene as the program shows them. With a
// screen each frame goes onto it as the program draws it; without, into the
// view as the engine alone draws it.
double timeFrames(std::vector<uint8_t>& view, ScreenRows* screen, int& scene, int& left) {
    const uint64_t start = nowNs();
    for (int i = 0; i < kFramesPerRun; ++i) {
        scrollBoard();
        if (screen != nullptr)
            renderRows(*screen);
        else
            renderView(view.data());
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
    std::vector<ScreenRows> screens;
    for (int d : depths) screens.emplace_back(framebuffer.data(), kWidth, kHeight, d);
    timeFrames(view, &screens[2], scene, left);  // warm up
    RunState saved;
    for (int round = 0; round < rounds; ++round)
        for (int d = 0; d < 3; ++d) {
            // Both runs draw the same frames: the engine's state is put back in between.
            saveBoard(saved.board);
            saved.scene = scene;
            saved.left = left;
            const double engine = timeFrames(view, nullptr, scene, left);
            restoreBoard(saved.board);
            scene = saved.scene;
            left = saved.left;
            const double program = timeFrames(view, &screens[static_cast<size_t>(d)], scene, left);
            ratios[d].push_back(engine / program);
            engineFps[d].push_back(1 / engine);
            programFps[d].push_back(1 / program);
        }
    printf("vantrel_screen frame vs the engine alone (%d frames a run, %d rounds, medians)\n", kFramesPerRun, rounds);
    printf("%-6s %12s %12s %8s\n", "bpp", "engine fps", "program fps", "ratio");
    int below = 0;
    for (int d = 0; d < 3; ++d) {
        const bool met = median(ratios[d]) >= kTarget;
        below += met ? 0 : 1;
        printf("%-6d %12.0f %12.0f %7.2fx %s\n", depths[d] * 8, median(engineFps[d]), median(programFps[d]),
               median(ratios[d]), met ? "ok" : "BELOW");
    }
    printf("target: ratio at least %.2fx at every depth; %s\n", kTarget,
           below == 0 ? "every depth meets it" : "some depths are below it");
    return 0;
}
