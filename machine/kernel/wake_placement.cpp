#include "machine/kernel/wake_placement.h"

#include <errno.h>

#include "machine/kernel/host_load.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

WakePlacement::WakePlacement() : enabled_(SpinBudget::usableCores() > 1) {}

void WakePlacement::beforeWake(pid_t pid, uint64_t sleptNs, Pin& pin) {
    const bool longSleep = sleptNs >= kLongSleepNs;
    if (!enabled_ || pid <= 0 || (!pin.active && !longSleep)) return;
    // A crowded CPU is no place to wake onto: the host's scheduler finds
    // the program a freer one.
    if (HostLoad::crowded()) return release(pid, pin);
    const int here = sched_getcpu();
    if (here < 0) return release(pid, pin);
    if (pin.active && pin.cpu == here) {
        // Still pinned here from its last wake-up: nothing to change. A
        // long sleep starts its while on this CPU again; a busy exchange
        // does not, so it gets its CPUs back as it would have.
        if (longSleep) pin.sinceNs = SpinBudget::nowNs();
        return;
    }
    // Pinned elsewhere after a short sleep: that CPU is awake, and the host
    // places it.
    if (!longSleep) return release(pid, pin);
    // The CPUs a program may use are set at its start (a confined program
    // has no call to change them), so one look suffices.
    if (!pin.cpusKnown && sched_getaffinity(pid, sizeof pin.cpus, &pin.cpus) != 0) return;
    pin.cpusKnown = true;
    // Only onto a CPU the program may use anyway.
    if (!CPU_ISSET(here, &pin.cpus) || CPU_COUNT(&pin.cpus) < 2) return release(pid, pin);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    if (sched_setaffinity(pid, sizeof one, &one) != 0) {
        // Not allowed here (another owner): the host places the programs.
        enabled_ = errno != EPERM;
        return release(pid, pin);
    }
    pin.active = true;
    pin.cpu = here;
    pin.sinceNs = SpinBudget::nowNs();
}

bool WakePlacement::overdue(const Pin& pin) { return pin.active && SpinBudget::nowNs() - pin.sinceNs >= kLongSleepNs; }

void WakePlacement::release(pid_t pid, Pin& pin) {
    if (!pin.active) return;
    pin.active = false;
    pin.cpu = -1;
    sched_setaffinity(pid, sizeof pin.cpus, &pin.cpus);
}

}  // namespace tarn
