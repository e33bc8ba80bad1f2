// Messages through the Tarn kernel against a raw Unix-socket ping-pong
// between two processes, measured side by side in one run.
//
// The machine's programs and kernel look again for a while before they
// sleep (waking a sleeping CPU is slow, on virtual machines most of all).
// The raw ping-pong is measured both ways: sleeping in recv at once, and
// looking again first for as long as a Tarn program may. The ratio that
// counts is against the faster of the two, in the same round.
//
// Host noise (other guests, descheduled virtual CPUs) comes and goes within
// seconds, so the kinds of run alternate, round after round, and the
// medians are compared.
//
// Two machines run side by side: one with all its processes on one core
// (and the raw ping-pong on that core too), one on several cores. Each
// times its round trips two ways: a send, then a receive (as programs wrote
// it before the combined calls), and the send with the wait for its answer
// as one call, the echo's reply with its next wait as one call.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/table_row.h"
#include "machine/tarnapi/kernel_protocol.h"
#include "platform/message_info.h"
#include "tests/machine/machine_session.h"

namespace {

constexpr int kRounds = 9;
constexpr uint32_t kRoundTrips = 20000;
constexpr uint32_t kSleepingRoundTrips = 2000;  // each one costs two wake-ups
constexpr uint32_t kOneWay = 50000;

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// recv that first looks again for as long as a Tarn program does.
ssize_t receive(int fd, void* buffer, size_t size, bool lookAgain) {
    if (lookAgain) {
        const uint64_t start = nowNs();
        do {
            const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
        } while (nowNs() - start <= tarn::proto::kProgramLookCapNs);
    }
    return recv(fd, buffer, size, 0);
}

// Two processes bounce a MessageInfo-sized packet; ns per round trip, or -1.
double rawRoundTrip(bool lookAgain, uint32_t count) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(sv[0]);
        MessageInfo m;
        while (receive(sv[1], &m, sizeof m, lookAgain) == static_cast<ssize_t>(sizeof m)) send(sv[1], &m, sizeof m, 0);
        _exit(0);
    }
    close(sv[1]);
    MessageInfo m{};
    const uint64_t start = nowNs();
    for (uint32_t i = 0; i < count; ++i) {
        m.arg1 = i;
        send(sv[0], &m, sizeof m, 0);
        receive(sv[0], &m, sizeof m, lookAgain);
    }
    const double total = static_cast<double>(nowNs() - start);
    close(sv[0]);
    waitpid(child, nullptr, 0);
    return total / count;
}

// A booted machine with two mt_bench programs that time messages between them.
class BenchMachine {
public:
    bool start() {
        if (!session_.booted()) return false;
        a_ = startBench();
        b_ = startBench();
        return !a_.empty() && !b_.empty();
    }

    // ns per round trip from a to b and back, or -1; combined: each side's
    // send and following receive as one call.
    double roundTrip(uint32_t count, bool combined) {
        const double ns = combined ? run(205, "exchanges", count) : run(200, "round-trips", count);
        return ns < 0 ? -1 : ns / count;
    }

    // Messages a second from a to b, or -1.
    double oneWay(uint32_t count) {
        const double ns = run(202, "one-way", count);
        return ns <= 0 ? -1 : count / (ns / 1e9);
    }

private:
    std::string startBench() {
        const tarntest::MonitorAnswer r = session_.command("start /TESTS/mt_bench");
        if (!r.ok || r.lines.size() < 2 || r.resultCode() != "0") return "";
        const std::string tid = r.lines[1].substr(r.lines[1].find(' ') + 1);
        return session_.waitOutput("^mt_bench\\[" + tid + "\\] bench: ready") ? tid : "";
    }

    // Runs one measurement in program a; its time in ns, or -1.
    double run(uint32_t code, const std::string& kind, uint32_t count) {
        const std::string runText = std::to_string(++runs_);
        const tarntest::MonitorAnswer sent = session_.command("send " + a_ + " " + std::to_string(code) + " 0x" + b_ +
                                                              " " + std::to_string(count) + " " + runText);
        if (!sent.ok) return -1;
        const tarntest::MonitorAnswer got = session_.command(
            "wait-output \"^mt_bench\\[" + a_ + "\\] bench: " + kind + " [0-9]+ run " + runText + " \" 120", 130);
        if (!got.ok || got.lines.empty()) {
            fprintf(stderr, "machine_message_bench: no %s result for run %s: %s\n%s\n", kind.c_str(), runText.c_str(),
                    got.error.c_str(), session_.console("mt_bench").c_str());
            return -1;
        }
        std::smatch match;
        static const std::regex number("ns ([0-9]+)");
        if (!std::regex_search(got.lines.back(), match, number)) return -1;
        return std::stod(match[1]);
    }

    tarntest::MachineSession session_;
    std::string a_, b_;
    int runs_ = 0;
};

// The CPUs a run may use, and the bench process moved onto them (a machine
// booted then, and every raw ping-pong forked then, keeps them).
struct Placement {
    const char* name;
    cpu_set_t cpus;
    bool apply() const { return sched_setaffinity(0, sizeof cpus, &cpus) == 0; }
};

// The core the bench runs on, and up to four of the CPUs it may use.
bool placements(Placement& oneCore, Placement& severalCores) {
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
    const int here = sched_getcpu();
    if (here < 0 || !CPU_ISSET(here, &all)) return false;
    oneCore.name = "one core";
    CPU_ZERO(&oneCore.cpus);
    CPU_SET(here, &oneCore.cpus);
    severalCores.name = "several cores";
    CPU_ZERO(&severalCores.cpus);
    CPU_SET(here, &severalCores.cpus);
    for (int cpu = 0, taken = 1; cpu < CPU_SETSIZE && taken < 4; ++cpu)
        if (cpu != here && CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &severalCores.cpus);
            ++taken;
        }
    return CPU_COUNT(&severalCores.cpus) > 1;
}

// One machine on its placement and what its rounds measured.
struct Run {
    const Placement* placement = nullptr;
    std::unique_ptr<BenchMachine> machine;
    std::vector<double> rawSleeping, rawLooking, plain, combined, oneWay, ratios, plainRatios;

    bool round(int number) {
        if (!placement->apply()) return false;
        const bool several = CPU_COUNT(&placement->cpus) > 1;
        const double s = rawRoundTrip(false, kSleepingRoundTrips);
        // Looking without a free core only keeps the other side from running.
        const double l = several ? rawRoundTrip(true, kRoundTrips) : s;
        const double k = machine->roundTrip(kRoundTrips, false);
        const double c = machine->roundTrip(kRoundTrips, true);
        const double o = several ? machine->oneWay(kOneWay) : 0;
        if (s < 0 || l < 0 || k < 0 || c < 0 || o < 0) {
            fprintf(stderr, "machine_message_bench: round %d on %s gave no result\n", number, placement->name);
            return false;
        }
        rawSleeping.push_back(s);
        rawLooking.push_back(l);
        plain.push_back(k);
        combined.push_back(c);
        oneWay.push_back(o);
        ratios.push_back(c / std::min(s, l));
        plainRatios.push_back(k / std::min(s, l));
        printf("%-14s %-6d %14.0f %14.0f %14.0f %7.2fx %14.0f %7.2fx %14.0f\n", placement->name, number, s, l, k,
               plainRatios.back(), c, ratios.back(), o);
        fflush(stdout);
        return true;
    }
};

}  // namespace

int main() {
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    Placement oneCore, severalCores;
    if (!placements(oneCore, severalCores)) {
        fprintf(stderr, "machine_message_bench: cannot place the runs on one core and on several\n");
        return 1;
    }
    Run runs[2];
    runs[0].placement = &oneCore;
    runs[1].placement = &severalCores;
    for (Run& r : runs) {
        // The machine boots as the session is made: on the CPUs set before.
        if (!r.placement->apply()) return 1;
        r.machine = std::make_unique<BenchMachine>();
        if (!r.machine->start()) {
            fprintf(stderr, "machine_message_bench: the machine on %s or its bench programs did not start\n",
                    r.placement->name);
            return 1;
        }
    }
    printf("%-14s %-6s %14s %14s %14s %8s %14s %8s %14s\n", "machine on", "round", "raw sleep ns", "raw look ns",
           "send+recv ns", "ratio", "one call ns", "ratio", "one-way msg/s");
    for (int round = 1; round <= kRounds; ++round)
        for (Run& r : runs)
            if (!r.round(round)) return 1;

    printf("\nmedians of %d rounds (ratios against the faster raw ping-pong of the same round)\n", kRounds);
    for (const Run& r : runs)
        printf("%s: raw socket %.0f ns sleeping, %.0f ns looking again; send then receive %.0f ns (%.2fx); "
               "one call %.0f ns (%.2fx, worst round %.2fx)\n",
               r.placement->name, median(r.rawSleeping), median(r.rawLooking), median(r.plain),
               median(r.plainRatios), median(r.combined), median(r.ratios),
               *std::max_element(r.ratios.begin(), r.ratios.end()));
    const double o = median(runs[1].oneWay);
    printf("one-way throughput on several cores: %.0f messages/s (target >= 100000)\n", o);

    // Before the combined calls and the kernel's look on one core, a round
    // trip took 3.9x the socket pair on one core (measured here) and 0.35x
    // on four reserved cores. A send then a receive on several cores is that
    // path still (the kernel's loop there is as it was), measured in this run.
    char figure[96];
    const double one = median(runs[0].ratios), several = median(runs[1].ratios);
    const double before = median(runs[1].plainRatios);
    snprintf(figure, sizeof figure, "%.2fx", one);
    printTableRow("message round trip vs a socket pair, the machine on one core", "<= 1.5x", figure, one <= 1.5);
    snprintf(figure, sizeof figure, "%.2fx (a send then a receive: %.2fx)", several, before);
    // Within a tenth: on several cores both ways take about the same, and
    // the host's noise between two runs of a round is that large.
    printTableRow("message round trip vs a socket pair, the machine on several cores",
                  "no worse than a send then a receive", figure, several <= before * 1.1);
    return 0;
}
