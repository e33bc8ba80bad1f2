// vantrel_gui's frame rate on the Tarn machine against the engine alone,
// measured side by side by one program on the machine. The share of a
// frame that the toolkit's Refresh and DoEvents take is the figure to
// watch (target: under 20 %).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"
#include "vantrel/engine/vantrel_engine.h"

namespace {

void BM_EngineFrameInProcess(benchmark::State& state) {
    std::vector<uint8_t> view(Vantrel::VIEW_BYTES);
    Vantrel::startScenes();
    for (auto _ : state) {
        Vantrel::stepFrame(view.data());
        benchmark::DoNotOptimize(view.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineFrameInProcess)->Unit(benchmark::kMicrosecond);

void BM_VantrelGuiOnMachine(benchmark::State& state) {
    for (auto _ : state) {
        // Presents taken as fast as they come: the toolkit's own cost is the figure.
        tarntest::MachineSession machine({"--present", "immediate"});
        if (!machine.booted()) {
            state.SkipWithError(("the machine did not boot: " + machine.bootError()).c_str());
            return;
        }
        if (!machine.command("start /BENCH/forms_frame_bench").ok || !machine.waitOutput("forms-bench frames=", 120)) {
            state.SkipWithError("the frame bench program gave no result");
            return;
        }
        const std::string log = machine.console("forms_frame_bench");
        std::smatch m;
        if (!std::regex_search(log, m, std::regex("engine_us=([0-9.]+) gui_us=([0-9.]+)"))) {
            state.SkipWithError(("unreadable result: " + log).c_str());
            return;
        }
        const double engine = std::stod(m[1]);
        const double gui = std::stod(m[2]);
        state.SetIterationTime(gui / 1e6);
        state.counters["engine_fps"] = 1e6 / engine;
        state.counters["gui_fps"] = 1e6 / gui;
        state.counters["gui_vs_engine"] = gui / engine;
        state.counters["toolkit_share_pct"] = 100.0 * (gui - engine) / gui;
    }
}
BENCHMARK(BM_VantrelGuiOnMachine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Find this build's machine when run outside CTest.
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
