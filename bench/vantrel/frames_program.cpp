// Runs on the PC: the engine's frames of every scene, drawn with each
// kernel set the processor runs, timed with the time-stamp counter. Prints
// one line per set with its guest cycles per frame, then the ratio of the
// plain set's cycles to the widest one's.
#include <stdint.h>
#include <stdio.h>

#include "platform/tarnapi.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/row_blend.h"
#include "vantrel/engine/scene_board.h"

namespace {

constexpr int kFramesPerScene = 16;  // a power of two: the PC has no 64-bit division
constexpr int kRounds = 3;           // the fastest round counts

alignas(64) uint8_t view[Vantrel::VIEW_BYTES];

uint64_t cycles() {
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Guest cycles per frame, the mean over the scenes, with the set in use.
uint32_t cyclesPerFrame() {
    uint32_t best = ~0u;
    for (int round = 0; round < kRounds; ++round) {
        uint32_t sum = 0;
        for (int scene = 0; scene < Vantrel::SCENE_COUNT; ++scene) {
            Vantrel::makeScene(scene);
            const uint64_t start = cycles();
            for (int frame = 0; frame < kFramesPerScene; ++frame) {
                Vantrel::scrollBoard();
                Vantrel::renderView(view);
            }
            sum += static_cast<uint32_t>((cycles() - start) / kFramesPerScene);
        }
        const uint32_t perFrame = sum / Vantrel::SCENE_COUNT;
        if (perFrame < best) best = perFrame;
    }
    return best;
}

}  // namespace

int tarn_main(List<char*>*) {
    const int32_t sets = Vantrel::blendKernelSetCount();
    uint32_t first = 0, last = 0;
    for (int32_t i = 0; i < sets; ++i) {
        Vantrel::useBlendKernelSet(i);
        const uint32_t perFrame = cyclesPerFrame();
        printf("vantrel_frames: set=%s cycles=%u\n", Vantrel::blendKernelSet(i).name, perFrame);
        if (i == 0) first = perFrame;
        last = perFrame;
    }
    const uint32_t ratio100 = last >= 100 ? first / (last / 100) : 0;
    printf("vantrel_frames: done ratio=%u.%02u\n", ratio100 / 100, ratio100 % 100);
    return 0;
}
