// Key events from the keyboard controller through keyboard_server to its
// clients on a booted machine: events per second to 1 and to 8 clients, and
// the latency of one key from `scancode` to a client's receive, side by side
// with a message sent straight to the same client. Prints the ratios.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/keyboard/key_client_driver.h"
#include "tests/machine/machine_session.h"

namespace {

using namespace keytest;

constexpr int kCharsPerRound = 500;  // 1000 key events: a press and a release each

double eventsPerSecond[9] = {};
double keyLatencyUs = 0, directLatencyUs = 0;

double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct BenchMachine {
    tarntest::MachineSession session;
    std::vector<std::string> clients;
    long events = 0;  // events the first client has had so far
    int pings = 0;
    bool quiet = false;

    bool ensureClients(size_t n) {
        while (clients.size() < n) {
            const std::string tid = startClient(session);
            if (tid.empty()) return false;
            if (!session.command("send " + tid + " " + kQuiet).ok) return false;
            clients.push_back(tid);
        }
        return true;
    }

    // The first client stays verbose until the throughput rounds, so its
    // event lines mark when a key arrived.
    bool ensureVerboseClient() {
        if (!clients.empty()) return true;
        const std::string tid = startClient(session);
        if (tid.empty()) return false;
        clients.push_back(tid);
        return true;
    }

    void makeQuiet() {
        if (quiet || clients.empty()) return;
        session.command("send " + clients[0] + " " + kQuiet);
        quiet = true;
    }
};

BenchMachine& machine() {
    static std::unique_ptr<BenchMachine> m;
    if (!m) m = std::make_unique<BenchMachine>();
    return *m;
}

// One key press: the scancode command, then the client's line for it.
void BM_KeyLatency(benchmark::State& state) {
    BenchMachine& m = machine();
    if (!m.session.booted() || !m.ensureVerboseClient() || m.quiet) return state.SkipWithError("no client");
    const std::string& tid = m.clients[0];
    double total = 0;
    for (auto _ : state) {
        const bool press = m.events % 2 == 0;
        const double start = nowSeconds();
        if (!m.session.command(press ? "scancode 1e" : "scancode 9e").ok) return state.SkipWithError("scancode");
        ++m.events;
        if (!m.session.waitOutput("^key_client\\[" + tid + "\\] event " + std::to_string(m.events) + " ", 10))
            return state.SkipWithError("the event did not arrive");
        const double took = nowSeconds() - start;
        state.SetIterationTime(took);
        total += took;
    }
    keyLatencyUs = total / static_cast<double>(state.iterations()) * 1e6;
    state.counters["us_per_key"] = keyLatencyUs;
}

// The same client answering a message sent straight to it by the monitor.
void BM_DirectMessageLatency(benchmark::State& state) {
    BenchMachine& m = machine();
    if (!m.session.booted() || !m.ensureVerboseClient()) return state.SkipWithError("no client");
    const std::string& tid = m.clients[0];
    double total = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(++m.pings);
        const double start = nowSeconds();
        if (!m.session.command("send " + tid + " " + kPing + " " + n).ok) return state.SkipWithError("send");
        if (!m.session.waitOutput("^key_client\\[" + tid + "\\] pong " + n + "$", 10))
            return state.SkipWithError("no answer");
        const double took = nowSeconds() - start;
        state.SetIterationTime(took);
        total += took;
    }
    directLatencyUs = total / static_cast<double>(state.iterations()) * 1e6;
    state.counters["us_per_message"] = directLatencyUs;
}

// Rounds of typed text until the controller is drained and every client has
// taken every event.
void BM_KeyEvents(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    BenchMachine& m = machine();
    if (!m.session.booted() || !m.ensureClients(static_cast<size_t>(clients))) return state.SkipWithError("no clients");
    m.makeQuiet();
    std::string text = "type ";
    for (int i = 0; i < kCharsPerRound; ++i) text += static_cast<char>('a' + i % 26);
    double total = 0;
    for (auto _ : state) {
        const double start = nowSeconds();
        if (!m.session.command(text).ok || !m.session.sync(120)) return state.SkipWithError("typing failed");
        const double took = nowSeconds() - start;
        state.SetIterationTime(took);
        total += took;
    }
    const double events = 2.0 * kCharsPerRound * static_cast<double>(state.iterations());
    eventsPerSecond[clients] = events / total;
    state.counters["key_events_per_second"] = eventsPerSecond[clients];
    state.counters["deliveries_per_second"] = eventsPerSecond[clients] * clients;
}

BENCHMARK(BM_KeyLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectMessageLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyEvents)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (keyLatencyUs > 0 && directLatencyUs > 0)
        printf("one key, scancode to client: %.0f us; a message straight to the client: %.0f us; ratio %.2fx\n",
               keyLatencyUs, directLatencyUs, keyLatencyUs / directLatencyUs);
    if (eventsPerSecond[1] > 0 && eventsPerSecond[8] > 0)
        printf(
            "key events per second: %.0f to 1 client, %.0f to 8 clients; ratio %.2fx "
            "(deliveries per second %.2fx)\n",
            eventsPerSecond[1], eventsPerSecond[8], eventsPerSecond[8] / eventsPerSecond[1],
            8 * eventsPerSecond[8] / eventsPerSecond[1]);
    benchmark::Shutdown();
    return 0;
}
