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
#include <errno.h>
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

#include "machine/tarnapi/kernel_protocol.h"
#include "platform/message_info.h"
#include "tests/machine/machine_session.h"

namespace {

constexpr int kRounds = 7;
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

    // ns per round trip from a to b and back, or -1.
    double roundTrip(uint32_t count) {
        const double ns = run(200, "round-trips", count);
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

}  // namespace

int main() {
    setenv("TARN_BUILD_DIR", TARN_BENCH_BUILD_DIR, 0);
    BenchMachine machine;
    if (!machine.start()) {
        fprintf(stderr, "machine_message_bench: the machine or its bench programs did not start\n");
        return 1;
    }
    std::vector<double> rawSleeping, rawLooking, kernel, oneWay, ratios;
    printf("%-6s %16s %16s %16s %8s %18s\n", "round", "raw sleeping ns", "raw looking ns", "kernel ns", "ratio",
           "one-way msg/s");
    for (int round = 1; round <= kRounds; ++round) {
        const double s = rawRoundTrip(false, kSleepingRoundTrips);
        const double l = rawRoundTrip(true, kRoundTrips);
        const double k = machine.roundTrip(kRoundTrips);
        const double o = machine.oneWay(kOneWay);
        if (s < 0 || l < 0 || k < 0 || o < 0) {
            fprintf(stderr, "machine_message_bench: round %d gave no result\n", round);
            return 1;
        }
        rawSleeping.push_back(s);
        rawLooking.push_back(l);
        kernel.push_back(k);
        oneWay.push_back(o);
        ratios.push_back(k / std::min(s, l));
        printf("%-6d %16.0f %16.0f %16.0f %7.2fx %18.0f\n", round, s, l, k, ratios.back(), o);
        fflush(stdout);
    }
    const double s = median(rawSleeping), l = median(rawLooking), k = median(kernel), o = median(oneWay);
    const double ratio = median(ratios), worst = *std::max_element(ratios.begin(), ratios.end());
    const bool pass = ratio <= 1.0 && worst <= 3.0 && o >= 100000;
    printf("\nmedians of %d rounds\n", kRounds);
    printf("message round trip: kernel %.0f ns; raw socket %.0f ns sleeping, %.0f ns looking again\n", k, s, l);
    printf(
        "round trip ratio against the faster raw ping-pong of the same round: median %.2fx (target <= 1x), "
        "worst round %.2fx (target <= 3x)\n",
        ratio, worst);
    printf("one-way throughput: %.0f messages/s (target >= 100000)\n", o);
    printf("%s\n", pass ? "targets met" : "TARGETS MISSED");
    return 0;
}
