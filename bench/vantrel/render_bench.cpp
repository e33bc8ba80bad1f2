// renderView per scene, side by side with the plain per-pixel renderer and
// with the memory bound (clearing plus writing every covered byte once,
// done with memset over the same byte count). Prints frames per second and
// the two ratios per scene.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tests/vantrel/reference_renderer.h"
#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"

using namespace Vantrel;

namespace {

// A scene's frames to draw: board states spread over its first 600 frames.
struct SceneFrames {
    std::vector<std::vector<BoardItem>> boards;
    size_t coveredBytes = 0;  // clear plus every covered byte, summed over the frames
};

constexpr int kFramesPerScene = 32;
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

void BM_Fast(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const SceneFrames& f = framesOf(scene);
    makeScene(scene);
    std::vector<uint8_t> view(VIEW_BYTES);
    for (auto _ : state) {
        for (const auto& b : f.boards) {
            loadBoard(b);
            renderView(view.data());
            benchmark::DoNotOptimize(view.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.boards.size()));
}

void BM_Reference(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const SceneFrames& f = framesOf(scene);
    makeScene(scene);
    VantrelReference::View view;
    for (auto _ : state) {
        for (const auto& b : f.boards) {
            loadBoard(b);
            VantrelReference::renderView(view);
            benchmark::DoNotOptimize(view.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.boards.size()));
}

// The same byte count written with memset into the same view memory.
void BM_MemoryBound(benchmark::State& state) {
    const SceneFrames& f = framesOf(static_cast<int>(state.range(0)));
    std::vector<uint8_t> view(VIEW_BYTES);
    for (auto _ : state) {
        size_t left = f.coveredBytes;
        int value = 0;
        while (left > 0) {
            const size_t n = left < VIEW_BYTES ? left : VIEW_BYTES;
            memset(view.data(), value++ & 0xFF, n);
            benchmark::DoNotOptimize(view.data());
            benchmark::ClobberMemory();
            left -= n;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.boards.size()));
}

BENCHMARK(BM_Fast)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryBound)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per frame, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> seconds;  // per iteration
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nrenderView per scene (%d frames each), frames per second and ratios\n", kFramesPerScene);
    printf("%-6s %12s %12s %12s %10s %12s %9s\n", "scene", "fast fps", "plain fps", "memset fps", "speed-up",
           "vs memset", "MB/frame");
    for (int scene = 0; scene < 6; ++scene) {
        const std::string n = "/" + std::to_string(scene);
        const auto fast = reporter.seconds.find("BM_Fast" + n);
        const auto plain = reporter.seconds.find("BM_Reference" + n);
        const auto bound = reporter.seconds.find("BM_MemoryBound" + n);
        if (fast == reporter.seconds.end() || plain == reporter.seconds.end() || bound == reporter.seconds.end())
            continue;
        const double frames = kFramesPerScene;
        printf("%-6d %12.0f %12.0f %12.0f %9.1fx %11.2fx %9.2f\n", scene, frames / fast->second,
               frames / plain->second, frames / bound->second, plain->second / fast->second,
               fast->second / bound->second, framesOf(scene).coveredBytes / frames / 1e6);
    }
    printf("targets: speed-up at least 8x, within 3x of memset\n");
    benchmark::Shutdown();
    return 0;
}
