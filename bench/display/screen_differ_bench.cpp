// What finding the changes of a screen costs, next to the plain compare of
// the same two frames: an idle screen should cost about one memcmp, an
// animation about one memcmp plus the encoding of what changed.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "machine/display/frame_encoder.h"
#include "machine/display/screen_differ.h"

namespace {

using namespace tarn::display;

constexpr int kW = 800, kH = 600;

struct Frames {
    RgbImage a, b;
    Frames(bool animate) {
        a.resize(kW, kH);
        b.resize(kW, kH);
        for (size_t i = 0; i < a.rgb.size(); ++i) a.rgb[i] = b.rgb[i] = static_cast<uint8_t>(i * 7);
        if (animate)  // the 256 x 256 Vantrel picture changes
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256 * 3; ++x) b.rgb[(y * kW) * 3 + x] ^= 0x55;
    }
};

// The baseline: one full-frame compare of two equal frames (a compare of
// unequal ones would stop at the first difference).
void BM_MemcmpBaseline(benchmark::State& state) {
    Frames f(false);
    for (auto _ : state) benchmark::DoNotOptimize(memcmp(f.a.rgb.data(), f.b.rgb.data(), f.a.rgb.size()));
}

void BM_Diff(benchmark::State& state) {
    Frames f(state.range(0) != 0);
    ScreenDiffer differ;
    for (auto _ : state) benchmark::DoNotOptimize(differ.diff(f.a.rgb.data(), f.b.rgb.data(), kW, kH));
}

void BM_DiffAndEncode(benchmark::State& state) {
    Frames f(state.range(0) != 0);
    ScreenDiffer differ;
    for (auto _ : state) {
        const std::vector<ScreenRect> rects = differ.diff(f.a.rgb.data(), f.b.rgb.data(), kW, kH);
        benchmark::DoNotOptimize(encodeScreenUpdate(f.b, rects));
    }
}

BENCHMARK(BM_MemcmpBaseline)->Arg(0)->Arg(1);
BENCHMARK(BM_Diff)->Arg(0)->Arg(1);
BENCHMARK(BM_DiffAndEncode)->Arg(0)->Arg(1);

}  // namespace

// Prints, after the table, each variant's time as a multiple of the plain
// memcmp measured in the same run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratios : benchmark::ConsoleReporter {
        std::vector<std::pair<std::string, double>> times;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) times.emplace_back(r.benchmark_name(), r.GetAdjustedRealTime());
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"/0", "/1"}) {
        double base = 0;
        for (auto& t : reporter.times)
            if (t.first == std::string("BM_MemcmpBaseline") + arg) base = t.second;
        if (base <= 0) continue;
        for (auto& t : reporter.times)
            if (t.first.size() > 2 && t.first.compare(t.first.size() - 2, 2, arg) == 0)
                printf("ratio %-24s %6.2f x memcmp (%s)\n", t.first.c_str(), t.second / base,
                       arg[1] == '0' ? "idle screen" : "256x256 changed");
    }
    benchmark::Shutdown();
    return 0;
}
