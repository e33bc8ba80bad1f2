// How long a waiter looks for what it waits for before it goes to sleep.
//
// Looking pays only when the answer comes sooner than a sleep and a wake-up
// would cost, and only while another core is free to produce that answer: a
// process that looks on the only free core keeps the one it waits for in the
// run queue. So the cap follows the cores the process may run on, and the
// budget follows the waits it sees: a wait that slept but ended within the
// cap grows the budget to twice that wait; a wait far longer than the cap
// (an idle gap) shrinks it by a quarter, and a budget that always catches
// its answers stays where it is.
#pragma once

#include <sched.h>
#include <stdint.h>
#include <time.h>

namespace tarn {

class SpinBudget {
public:
    // The CPUs this process may run on (1 when that cannot be told).
    static int usableCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
        const int n = CPU_COUNT(&set);
        return n > 0 ? n : 1;
    }

    // capNs[i] is the cap for a process with i + 1 usable cores; the last
    // entry holds for every larger count.
    template <int N>
    static uint64_t capFor(const uint64_t (&capNs)[N], int cores) {
        return capNs[cores < 1 ? 0 : (cores > N ? N - 1 : cores - 1)];
    }

    static uint64_t nowNs() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }

    explicit SpinBudget(uint64_t capNs = 0) : cap_(capNs), budget_(capNs) {}

    uint64_t ns() const { return budget_; }
    uint64_t cap() const { return cap_; }

    // A wait that the look did not catch ended after waitedNs.
    void missed(uint64_t waitedNs) {
        if (waitedNs < cap_) {
            const uint64_t wanted = 2 * waitedNs;
            if (wanted > budget_) budget_ = wanted < cap_ ? wanted : cap_;
        } else {
            budget_ -= budget_ / 4 + (budget_ < 4 ? budget_ : 0);
        }
    }

private:
    uint64_t cap_;
    uint64_t budget_;
};

}  // namespace tarn
