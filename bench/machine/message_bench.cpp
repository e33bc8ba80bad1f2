// Messages through the Tarn kernel against a raw Unix-socket ping-pong
// between two processes, measured side by side in one run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "platform/message_info.h"
#include "tests/machine/machine_session.h"

namespace {

constexpr uint32_t kCount = 20000;

double rawRoundTripNs = 0, kernelRoundTripNs = 0, kernelOneWayPerSecond = 0;

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void BM_RawSocketRoundTrip(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return state.SkipWithError("socketpair");
    const pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        MessageInfo m;
        while (recv(sv[1], &m, sizeof m, 0) == static_cast<ssize_t>(sizeof m)) send(sv[1], &m, sizeof m, 0);
        _exit(0);
    }
    close(sv[1]);
    MessageInfo m{};
    for (auto _ : state) {
        const uint64_t start = nowNs();
        for (uint32_t i = 0; i < kCount; ++i) {
            m.arg1 = i;
            send(sv[0], &m, sizeof m, 0);
            recv(sv[0], &m, sizeof m, 0);
        }
        const double total = static_cast<double>(nowNs() - start);
        state.SetIterationTime(total / 1e9);
        rawRoundTripNs = total / kCount;
    }
    state.counters["ns_per_round_trip"] = rawRoundTripNs;
    close(sv[0]);
    waitpid(child, nullptr, 0);
}

struct BenchMachine {
    tarntest::MachineSession session;
    std::string a, b;
    int runs = 0;

    std::string startBench() {
        const tarntest::MonitorAnswer r = session.command("start /TESTS/mt_bench");
        if (!r.ok || r.lines.size() < 2 || r.lines[0] != "0") return "";
        const std::string tid = r.lines[1].substr(r.lines[1].find(' ') + 1);
        return session.waitOutput("^mt_bench\\[" + tid + "\\] bench: ready") ? tid : "";
    }

    // Runs one measurement in program a; its time in ns, or -1.
    double run(uint32_t code) {
        const std::string kind = code == 200 ? "round-trips" : "one-way";
        const std::string runText = std::to_string(++runs);
        const tarntest::MonitorAnswer sent = session.command("send " + a + " " + std::to_string(code) + " 0x" + b +
                                                             " " + std::to_string(kCount) + " " + runText);
        if (!sent.ok) return -1;
        const tarntest::MonitorAnswer got = session.command(
            "wait-output \"^mt_bench\\[" + a + "\\] bench: " + kind + " [0-9]+ run " + runText + " \" 60", 70);
        if (!got.ok || got.lines.empty()) return -1;
        std::smatch match;
        const std::regex number("ns ([0-9]+)");
        if (!std::regex_search(got.lines.back(), match, number)) return -1;
        return std::stod(match[1]);
    }
};

BenchMachine& machine() {
    static std::unique_ptr<BenchMachine> m;
    if (!m) {
        m = std::make_unique<BenchMachine>();
        if (m->session.booted()) {
            m->a = m->startBench();
            m->b = m->startBench();
        }
    }
    return *m;
}

void BM_KernelRoundTrip(benchmark::State& state) {
    BenchMachine& m = machine();
    if (m.a.empty() || m.b.empty()) return state.SkipWithError("the machine did not boot");
    for (auto _ : state) {
        const double total = m.run(200);
        if (total < 0) return state.SkipWithError("no result");
        state.SetIterationTime(total / 1e9);
        kernelRoundTripNs = total / kCount;
    }
    state.counters["ns_per_round_trip"] = kernelRoundTripNs;
}

void BM_KernelOneWay(benchmark::State& state) {
    BenchMachine& m = machine();
    if (m.a.empty() || m.b.empty()) return state.SkipWithError("the machine did not boot");
    for (auto _ : state) {
        const double total = m.run(202);
        if (total < 0) return state.SkipWithError("no result");
        state.SetIterationTime(total / 1e9);
        kernelOneWayPerSecond = kCount / (total / 1e9);
    }
    state.counters["messages_per_second"] = kernelOneWayPerSecond;
}

BENCHMARK(BM_RawSocketRoundTrip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelRoundTrip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelOneWay)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (rawRoundTripNs > 0 && kernelRoundTripNs > 0)
        printf("message round trip: kernel %.0f ns, raw socket %.0f ns, ratio %.2fx (target <= 3x)\n",
               kernelRoundTripNs, rawRoundTripNs, kernelRoundTripNs / rawRoundTripNs);
    if (kernelOneWayPerSecond > 0)
        printf("one-way throughput: %.0f messages/s (target >= 100000)\n", kernelOneWayPerSecond);
    benchmark::Shutdown();
    return 0;
}
