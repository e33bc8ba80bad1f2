// Where a program woken after a long sleep runs.
//
// A CPU that has been idle for a while is slow to wake on a virtual machine:
// the host has descheduled its halted virtual CPU, and a wake-up sent there
// costs the waker an interrupt to it and the program tens of microseconds
// more before it runs. The kernel's own CPU is awake. So before the kernel
// wakes a program that slept long, it pins the program to the CPU the
// kernel runs on, and the program starts there at once, the kernel yielding
// it the CPU as it looks again for work. Short sleeps (a busy exchange) are
// left alone: their CPU is still awake, and moving them would only crowd
// the kernel's.
//
// A pin is kept while the program waits in a receive, the kernel asleep or
// not: such a program runs again only when the kernel wakes it, and the
// kernel mostly wakes on the CPU it slept on, so the next wake-up finds the
// program already there and needs no system call (each one costs 10-20 us
// on a cold CPU, on the key's path). A program gets its CPUs back once it
// has run a while after its wake-up (the kernel checks at every turn of its
// loop) or when the kernel goes to sleep while it runs; a program pinned to
// another CPU than the kernel's gets them back (short sleep) or is moved to
// the kernel's (long sleep) as it is woken; on a crowded host they go back
// too. From then on the host's scheduler places it as it likes.
#pragma once

#include <sched.h>
#include <stdint.h>
#include <sys/types.h>

namespace tarn {

class WakePlacement {
public:
    // A program pinned for its wake-up, with the CPUs to give back.
    struct Pin {
        bool active = false;
        bool cpusKnown = false;  // cpus read once: no system call on the next wake-up's path
        int cpu = -1;            // the one CPU it is pinned to, while active
        uint64_t sinceNs = 0;
        cpu_set_t cpus;
    };

    // A sleep at least this long has let its CPU go idle.
    static constexpr uint64_t kLongSleepNs = 1000000;

    // Pins only where the kernel may run on two CPUs or more.
    WakePlacement();

    // Before waking the program pid after a sleep of sleptNs in a receive.
    void beforeWake(pid_t pid, uint64_t sleptNs, Pin& pin);
    // The program has been pinned long enough to have run: time to give its
    // CPUs back (the kernel also does that before it sleeps).
    static bool overdue(const Pin& pin);
    void release(pid_t pid, Pin& pin);

private:
    bool enabled_;
};

}  // namespace tarn
