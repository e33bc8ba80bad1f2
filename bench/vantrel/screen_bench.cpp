// vantrel_screen's frame (scroll, render onto the screen) against the
// engine alone (scroll, render into a view), at 16, 24 and 32 bits per pixel
// on an 800 x 600 framebuffer. Each round runs every scene both ways, one
// right after the other, for the same frames, and gives each scene's ratio;
// the medians over the rounds make the ratio of the whole scene cycle,
// where every scene is shown for as many frames. It is printed with the
// target, the program keeping at least 0.8 of the engine's frame rate at
// every depth, and the ratio of each scene beside it.
//
// Then the row converters alone: the plain loops the PC runs against the
// per-pixel rule they replaced (three memcpy calls a 32-bit pixel, which the
// PC's freestanding build makes as calls into its runtime; made out of line
// here too), and the converter this host runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/vantrel/bench_clock.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"
#include "vantrel/screen/pixel_format.h"
#include "vantrel/screen/screen_rows.h"

using namespace Vantrel;
using VantrelBench::median;
using VantrelBench::nowNs;
using VantrelBench::touch;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kScenes = 6;
constexpr int kFramesPerRun = 100;  // of one scene, each way
constexpr int kSceneFrames = 600;
constexpr double kTarget = 0.8;

// Where each scene's frames have got to: every scene runs on from run to
// run, and starts again once it has shown its 600 frames.
struct SceneRun {
    BoardState board;
    int shown = kSceneFrames;
};

// Seconds per frame over one run of frames from the board as it is. With a
// screen each frame goes onto it as the program draws it; without, into the
// view as the engine alone draws it.
double timeFrames(std::vector<uint8_t>& view, ScreenRows* screen) {
    const uint64_t start = nowNs();
    for (int i = 0; i < kFramesPerRun; ++i) {
        scrollBoard();
        if (screen != nullptr)
            renderRows(*screen);
        else
            renderView(view.data());
        touch(view.data());
    }
    return static_cast<double>(nowNs() - start) / 1e9 / kFramesPerRun;
}

struct Figures {
    std::vector<double> engine, program, ratio;
};

// memcpy as the PC's build calls it: a call, never inlined.
__attribute__((noipa)) void* calledMemcpy(void* dst, const void* src, size_t n) { return memcpy(dst, src, n); }

// The per-pixel rule the plain loops replaced, as it was.
void perPixelRow(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPerPixel) {
    for (int32_t c = 0; c < count; ++c, src += 4, dst += bytesPerPixel) {
        uint32_t pixel;
        calledMemcpy(&pixel, src, 4);
        if (bytesPerPixel == 2) {
            const uint32_t w = ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
            dst[0] = static_cast<uint8_t>(w);
            dst[1] = static_cast<uint8_t>(w >> 8);
        } else if (bytesPerPixel == 3) {
            calledMemcpy(dst, src, c + 1 < count ? 4 : 3);
        } else {
            uint32_t d;
            calledMemcpy(&d, dst, 4);
            d = (d & 0xFF000000u) | (pixel & 0x00FFFFFFu);
            calledMemcpy(dst, &d, 4);
        }
    }
}

using RowConverter = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t);

// Nanoseconds per 256-pixel row: the fastest of the rounds, each converting
// the 256 rows of a view onto the screen's top left.
double rowNs(RowConverter convert, const std::vector<uint8_t>& view, std::vector<uint8_t>& framebuffer,
             int32_t bytesPerPixel, int rounds) {
    const int64_t pitch = static_cast<int64_t>(kWidth) * bytesPerPixel;
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t start = nowNs();
        for (int r = 0; r < VIEW_SIZE; ++r)
            convert(view.data() + r * VIEW_SIZE * 4, framebuffer.data() + r * pitch, VIEW_SIZE, bytesPerPixel);
        touch(framebuffer.data());
        best = std::min(best, static_cast<double>(nowNs() - start) / VIEW_SIZE);
    }
    return best;
}

void printRowConverters(const int (&depths)[3], int rounds) {
    std::vector<uint8_t> view(VIEW_BYTES);
    for (size_t i = 0; i < view.size(); ++i) view[i] = static_cast<uint8_t>(i * 29 + i / 7);
    std::vector<uint8_t> framebuffer(static_cast<size_t>(kWidth) * kHeight * 4);
    printf("\nrow converters, ns per 256-pixel row (fastest of %d rounds of 256 rows)\n", rounds);
    printf("%-6s %12s %12s %8s %12s\n", "bpp", "per pixel", "plain loop", "gain", "this host's");
    for (int d : depths) {
        const double old = rowNs(perPixelRow, view, framebuffer, d, rounds);
        const double plain = rowNs(convertViewRowPlain, view, framebuffer, d, rounds);
        const double chosen = rowNs(convertViewRow, view, framebuffer, d, rounds);
        printf("%-6d %12.0f %12.0f %7.2fx %12.0f\n", d * 8, old, plain, old / plain, chosen);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    std::vector<uint8_t> view(VIEW_BYTES);
    std::vector<uint8_t> framebuffer(static_cast<size_t>(kWidth) * kHeight * 4);
    const int depths[] = {2, 3, 4};
    std::vector<ScreenRows> screens;
    for (int d : depths) screens.emplace_back(framebuffer.data(), kWidth, kHeight, d);
    SceneRun runs[kScenes];
    // Per depth and scene: frames per second both ways and their ratio,
    // one figure a round.
    Figures perScene[3][kScenes];
    for (int round = -1; round < rounds; ++round)  // round -1 warms the caches and the code
        for (int d = 0; d < 3; ++d) {
            for (int scene = 0; scene < kScenes; ++scene) {
                SceneRun& run = runs[scene];
                if (run.shown >= kSceneFrames) {
                    makeScene(scene);
                    saveBoard(run.board);
                    run.shown = 0;
                }
                // Both ways draw the same frames: the board is put back in between.
                restoreBoard(run.board);
                const double engine = timeFrames(view, nullptr);
                restoreBoard(run.board);
                const double program = timeFrames(view, &screens[static_cast<size_t>(d)]);
                saveBoard(run.board);
                run.shown += kFramesPerRun;
                if (round < 0) continue;
                Figures& f = perScene[d][scene];
                f.engine.push_back(1 / engine);
                f.program.push_back(1 / program);
                f.ratio.push_back(engine / program);
            }
        }
    printf(
        "vantrel_screen frame vs the engine alone over the scene cycle (%d frames of each scene a run, %d "
        "rounds, medians)\n",
        kFramesPerRun, rounds);
    printf("%-6s %12s %12s %8s   %s\n", "bpp", "engine fps", "program fps", "ratio", "ratio per scene 0..5");
    int below = 0;
    for (int d = 0; d < 3; ++d) {
        // The cycle shows every scene for as many frames: its frame time is
        // the mean of the scenes' (medians over the rounds), the program's
        // taken from each scene's median ratio, which pairs runs of the
        // same round and so stands the host's swings best.
        double engineTime = 0, programTime = 0;
        for (int scene = 0; scene < kScenes; ++scene) {
            const double engine = 1 / median(perScene[d][scene].engine);
            engineTime += engine / kScenes;
            programTime += engine / median(perScene[d][scene].ratio) / kScenes;
        }
        const double ratio = engineTime / programTime;
        const bool met = ratio >= kTarget;
        below += met ? 0 : 1;
        printf("%-6d %12.0f %12.0f %7.2fx %-5s", depths[d] * 8, 1 / engineTime, 1 / programTime, ratio,
               met ? "ok" : "BELOW");
        for (int scene = 0; scene < kScenes; ++scene) printf(" %5.2f", median(perScene[d][scene].ratio));
        printf("\n");
    }
    printf("target: ratio at least %.2fx at every depth; %s\n", kTarget,
           below == 0 ? "every depth meets it" : "some depths are below it");
    printRowConverters(depths, rounds * 5);
    return 0;
}
