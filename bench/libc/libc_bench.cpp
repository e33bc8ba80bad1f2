// TARNLIBC against the host's libc on the same inputs in one run: integer
// formatting (sprintf), integer scanning (sscanf) and strtol. TARNLIBC is
// loaded with dlopen and called through its exported symbols, as a program
// would. After the runs, each pair is printed as a ratio of host time to
// TARNLIBC time (above 1: TARNLIBC is faster).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

const int kValues[] = {0, 7, -42, 1234, -98765, 2147483647, -2147483647 - 1, 65535, 100000, -1};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

const char* const kScanInputs[] = {"12345 -678 1f 42", "0 1 0x0 7", "2147483647 -2147483647 ffffffff 4294967295",
                                   "+5 -5 abc 99", "31415 92653 58979 32384"};
const char* const kNumbers[] = {"12345", "-678", "  2147483647", "0", "+42", "-2147483647", "99999", "7"};

template <typename Sprintf>
void formatIntegers(benchmark::State& state, Sprintf sprintfFn) {
    char buffer[128];
    size_t i = 0;
    for (auto _ : state) {
        const int v = kValues[i % kValueCount];
        const int w = kValues[(i + 3) % kValueCount];
        benchmark::DoNotOptimize(sprintfFn(buffer, "%d %5u %x|%-8d|%08X", v, static_cast<unsigned>(w),
                                           static_cast<unsigned>(v), w, static_cast<unsigned>(v)));
        benchmark::ClobberMemory();
        ++i;
    }
}

template <typename Sscanf>
void scanIntegers(benchmark::State& state, Sscanf sscanfFn) {
    int a, b, c, d;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sscanfFn(kScanInputs[i % 5], "%d %d %x %u", &a, &b, &c, &d));
        benchmark::ClobberMemory();
        ++i;
    }
}

template <typename Strtol>
void readNumbers(benchmark::State& state, Strtol strtolFn) {
    size_t i = 0;
    char* end;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strtolFn(kNumbers[i % 8], &end, 10));
        ++i;
    }
}

void BM_sprintf_tarnlibc(benchmark::State& s) { formatIntegers(s, lib().sprintf); }
void BM_sprintf_host(benchmark::State& s) { formatIntegers(s, &::sprintf); }
void BM_sscanf_tarnlibc(benchmark::State& s) { scanIntegers(s, lib().sscanf); }
void BM_sscanf_host(benchmark::State& s) { scanIntegers(s, &::sscanf); }
void BM_strtol_tarnlibc(benchmark::State& s) { readNumbers(s, lib().strtol); }
void BM_strtol_host(benchmark::State& s) { readNumbers(s, &::strtol); }

BENCHMARK(BM_sprintf_tarnlibc);
BENCHMARK(BM_sprintf_host);
BENCHMARK(BM_sscanf_tarnlibc);
BENCHMARK(BM_sscanf_host);
BENCHMARK(BM_strtol_tarnlibc);
BENCHMARK(BM_strtol_host);

// Keeps every run's time per iteration while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    lib();  // load before timing
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nhost libc time / TARNLIBC time (target: at least 1.5 for integer formatting and scanning)\n");
    for (const char* name : {"sprintf", "sscanf", "strtol"}) {
        const auto ours = reporter.times.find(std::string("BM_") + name + "_tarnlibc");
        const auto host = reporter.times.find(std::string("BM_") + name + "_host");
        if (ours == reporter.times.end() || host == reporter.times.end() || ours->second <= 0) continue;
        printf("  %-8s %.2fx\n", name, host->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
