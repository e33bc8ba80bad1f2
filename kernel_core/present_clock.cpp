#include "kernel_core/present_clock.h"

namespace tarn {
namespace core {

uint64_t PresentClock::nextTickMicros(uint64_t nowMicros) {
    // Boundaries are rounded down to whole microseconds, so the one in the
    // microsecond of nowMicros may round to it: take the next then.
    uint64_t k = nowMicros * kTicksPerSecond / 1000000u + 1;
    if (k * 1000000u / kTicksPerSecond <= nowMicros) ++k;
    return k * 1000000u / kTicksPerSecond;
}

int PresentClock::msToDeadline(uint64_t nowMicros) const {
    if (nowMicros >= deadline_) return 0;
    // The timer's own count starts at the millisecond nowMicros lies in, so
    // count to the millisecond that begins at or after the deadline.
    return static_cast<int>((deadline_ + 999) / 1000 - nowMicros / 1000);
}

bool PresentClock::wait(uint32_t thread, uint64_t nowMicros, bool* newlyArmed) {
    if (newlyArmed) *newlyArmed = false;
    if (count_ >= kMaxWaiters) return false;
    waiters_[count_++] = thread;
    if (!armed_) {
        armed_ = true;
        deadline_ = nextTickMicros(nowMicros > lastTick_ ? nowMicros : lastTick_);
        if (newlyArmed) *newlyArmed = true;
    }
    return true;
}

size_t PresentClock::tick(uint64_t nowMicros, uint32_t (&out)[kMaxWaiters]) {
    if (!armed_ || nowMicros < deadline_) return 0;
    const size_t n = count_;
    for (size_t i = 0; i < n; ++i) out[i] = waiters_[i];
    count_ = 0;
    armed_ = false;
    lastTick_ = deadline_;
    return n;
}

void PresentClock::forget(uint32_t thread) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i)
        if (waiters_[i] != thread) waiters_[kept++] = waiters_[i];
    count_ = kept;
}

}  // namespace core
}  // namespace tarn
