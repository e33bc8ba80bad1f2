// How long a typed command takes to start a program (from the monitor's
// `type` to the program's first console line), with the machine idle and
// with 500 programs spinning, measured side by side in one run. Programs
// run at the host's idle CPU class below the kernel, the display and the
// boot servers, so the spinners should cost the typed start little.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/table_row.h"
#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::monotonicMs;

namespace {

// TARN_SPINNERS gives another count (to look at the trend quickly).
const int kSpinners = getenv("TARN_SPINNERS") ? atoi(getenv("TARN_SPINNERS")) : 500;
constexpr int kStarts = 7;

// The thread id the next start will get: one more than a start made now.
long nextThread(MachineSession& m) {
    const MonitorAnswer a = m.command("start /TESTS/mt_quick");
    if (a.resultCode() != "0" || a.lines.size() < 2) return -1;
    return strtol(a.lines[1].substr(a.lines[1].find(' ') + 1).c_str(), nullptr, 16) + 1;
}

struct TypedStart {
    long long startedMs = -1;       // until the program is in the process table
    long long firstLineMs = -1;     // until its first console line
    long long monitorStartMs = -1;  // a start from the monitor, for comparison: its answer
};

// Types "tape_demo" and Enter; how long until it is started, and until it
// has printed (it runs at the programs' priority, among the spinners).
TypedStart typedStart(MachineSession& m) {
    TypedStart t;
    const long tid = nextThread(m);
    if (tid < 0) return t;
    char hexTid[24], pattern[64];
    snprintf(hexTid, sizeof hexTid, "%lx", tid);
    snprintf(pattern, sizeof pattern, "^tape_demo\\[%lx\\] ", tid);
    const long long before = monotonicMs();
    if (!m.post("type tape_demo\\n") || !m.answer().ok) return t;
    // A short pause between looks: a table of 500 rows asked for without
    // pause would keep the kernel busy answering instead of taking keys.
    for (long long deadline = before + 30000; t.startedMs < 0 && monotonicMs() < deadline; usleep(500))
        for (const tarntest::ProcessRow& r : m.processes())
            if (r.tid == hexTid) t.startedMs = monotonicMs() - before;
    if (t.startedMs >= 0 && m.waitOutput(pattern, 30)) t.firstLineMs = monotonicMs() - before;
    const long long direct = monotonicMs();
    if (m.command("start /TESTS/mt_quick").resultCode() == "0") t.monitorStartMs = monotonicMs() - direct;
    return t;
}

long long medianOf(std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Medians of kStarts typed starts: until started, until the first line;
// -1 when one did not come.
TypedStart measure(MachineSession& m) {
    std::vector<long long> started, printed, direct;
    for (int i = 0; i < kStarts; ++i) {
        const TypedStart t = typedStart(m);
        if (t.firstLineMs < 0) return TypedStart{};
        started.push_back(t.startedMs);
        printed.push_back(t.firstLineMs);
        direct.push_back(t.monitorStartMs);
        m.sync(10);
    }
    return TypedStart{medianOf(started), medianOf(printed), medianOf(direct)};
}

constexpr long long kTargetMs = 50;
const char kIdleRow[] = "typed start, no spinners";
char busyRow[64];

void printRow(const char* row, long long ms, bool shown) {
    char figure[64];
    if (shown)
        snprintf(figure, sizeof figure, "%lld ms", ms);
    else
        snprintf(figure, sizeof figure, "did not show");
    printTableRow(row, "<= 50 ms", figure, shown && ms <= kTargetMs);
}

// A run that cannot measure still prints its rows, as missed with the
// reason, so that the other benches of `make bench` go on.
int cannotMeasure(const std::string& why) {
    fprintf(stderr, "machine_key_start_bench: %s\n", why.c_str());
    char figure[160];
    snprintf(figure, sizeof figure, "not measured: %s", why.c_str());
    printTableRow(kIdleRow, "<= 50 ms", figure, false);
    printTableRow(busyRow, "<= 50 ms", figure, false);
    return 0;
}

}  // namespace

int main() {
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    snprintf(busyRow, sizeof busyRow, "typed start with %d spinners", kSpinners);
    MachineSession machine({"--max-programs", "2048"});
    if (!machine.booted()) return cannotMeasure("the machine did not boot: " + machine.bootError());
    machine.sync(10);
    const auto idle = measure(machine);
    for (int i = 0; i < kSpinners; ++i) {
        const MonitorAnswer started = machine.command("start /TESTS/mt_spin");
        if (started.resultCode() != "0") {
            fprintf(stderr, "%s\n", machine.command("klog").text().c_str());
            return cannotMeasure("spinner " + std::to_string(i) + " did not start: " + started.text());
        }
    }
    sleep(1);  // every spinner is on the CPU by now
    const auto busy = measure(machine);
    printf(
        "typed start (median of %d), idle / with %d spinning programs: started %lld / %lld ms (target under 50 ms), "
        "first line %lld / %lld ms; a start from the monitor %lld / %lld ms\n",
        kStarts, kSpinners, idle.startedMs, busy.startedMs, idle.firstLineMs, busy.firstLineMs, idle.monitorStartMs,
        busy.monitorStartMs);
    printRow(kIdleRow, idle.startedMs, idle.firstLineMs >= 0);
    printRow(busyRow, busy.startedMs, busy.firstLineMs >= 0);
    return 0;
}
