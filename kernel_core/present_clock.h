// The screen's refresh clock as a rule: 60 ticks a second on fixed
// boundaries (k * 1000000 / 60 microseconds) of the kernel's steady time.
// A window's present is answered at the next tick, so a program that
// repaints without pause shows every frame it paints, one per refresh. The
// clock holds the threads that wait; it reads no clock itself: the kernel
// feeds its time in and arms its own timer for deadlineMicros().
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarn {
namespace core {

class PresentClock {
public:
    static constexpr int kTicksPerSecond = 60;
    static constexpr size_t kMaxWaiters = 256;

    // The first tick boundary after nowMicros.
    static uint64_t nextTickMicros(uint64_t nowMicros);

    // The thread waits for the next tick: the first boundary after
    // nowMicros and after the last tick answered, so that a kernel that
    // answered a tick a little before its boundary does not answer the same
    // boundary twice. Returns false when kMaxWaiters
    // already wait (answer it at once). The clock is armed on the first
    // waiter; newlyArmed (if given) says so, to set the kernel's timer.
    bool wait(uint32_t thread, uint64_t nowMicros, bool* newlyArmed = nullptr);
    bool armed() const { return armed_; }
    uint64_t deadlineMicros() const { return deadline_; }
    // The delay for a kernel timer that counts whole milliseconds of the
    // same clock (due once that clock's millisecond count reaches
    // nowMicros / 1000 + delay) to fire at the deadline, never before it.
    // Rounding the wait itself up is not enough: such a timer fires up to a
    // millisecond early, and a refresh answered early lets the program
    // present again before the boundary and be answered twice in one
    // refresh. 0 when the deadline has come.
    int msToDeadline(uint64_t nowMicros) const;

    // At or after the deadline: moves the waiters, in the order they came,
    // to out and disarms; returns how many. Before it (or unarmed): 0, so a
    // timer that fires early answers nothing and is armed again.
    size_t tick(uint64_t nowMicros, uint32_t (&out)[kMaxWaiters]);
    // A thread that ended no longer waits.
    void forget(uint32_t thread);
    size_t waiting() const { return count_; }

private:
    bool armed_ = false;
    uint64_t deadline_ = 0;
    uint64_t lastTick_ = 0;  // the boundary the last tick answered
    uint32_t waiters_[kMaxWaiters] = {};
    size_t count_ = 0;
};

}  // namespace core
}  // namespace tarn
