// Boots the Tarn PC in QEMU and times a typed command, from the Enter key
// to the first line of the program it starts (tape_demo), first on an idle
// machine, then with 40 programs spinning: the keyboard server and the
// shell run ahead of them, and so does a program that has just started.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/pc_machine.h"

namespace {

constexpr int kRounds = 7;
constexpr int kSpinners = 40;

long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The median of kRounds typed starts, in ms; -1 when one got no answer.
long typedStartMs(tarntest::PcMachine& machine) {
    std::vector<long> times;
    for (int i = 0; i < kRounds; ++i) {
        if (!machine.typeText("tape_demo")) return -1;
        // QEMU plays the keys one after another, each held a while: let
        // them all arrive before the Enter that is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const size_t from = machine.consoleLines().size();
        const long start = nowMs();
        if (!machine.typeText("\n") ||
            !machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", 60, from))
            return -1;
        times.push_back(nowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[kRounds / 2];
}

}  // namespace

int main() {
    tarntest::PcMachine machine;
    if (!machine.booted()) {
        fprintf(stderr, "pc_key_bench: the PC did not boot: %s\n", machine.bootError().c_str());
        return 1;
    }
    const long idle = typedStartMs(machine);
    for (int i = 0; i < kSpinners; ++i) {
        const tarntest::StartResult started = machine.start("/TESTS/spinner");
        if (!started.ok) {
            fprintf(stderr, "pc_key_bench: start /TESTS/spinner: %s\n", started.error.c_str());
            return 1;
        }
    }
    const long busy = typedStartMs(machine);
    if (idle < 0 || busy < 0) {
        fprintf(stderr, "pc_key_bench: a typed tape_demo did not run\n");
        return 1;
    }
    printf("PC (QEMU, TCG), Enter to tape_demo's first line, median of %d, host ms:\n", kRounds);
    printf("  no other program                       %6ld\n", idle);
    printf("  %d spinning programs                   %6ld\n", kSpinners, busy);
    printf("  ratio spinning / idle                  %6.2f\n", idle > 0 ? static_cast<double>(busy) / idle : 0.0);
    return 0;
}
