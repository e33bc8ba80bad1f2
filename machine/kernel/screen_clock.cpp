/*
 * Turns requests for a tick into one-shot loop timers; a nonzero timer_ makes repeated requests
 * share the armed one.
 */
#include "machine/kernel/screen_clock.h"

#include <time.h>

#include "machine/kernel/event_loop.h"

namespace tarn {

namespace {

uint64_t steadyMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

ScreenClock::ScreenClock(EventLoop& loop, std::function<void()> onTick) : loop_(loop), onTick_(std::move(onTick)) {}

ScreenClock::~ScreenClock() {
    if (timer_ != 0) loop_.cancelTimer(timer_);
}

int ScreenClock::msToNextTick(uint64_t nowMicros) {
    // Boundaries at k * 1000000 / 60 microseconds of the steady clock.
    const uint64_t k = nowMicros * kTicksPerSecond / 1000000u + 1;
    const uint64_t next = k * 1000000u / kTicksPerSecond;
    const uint64_t wait = next - nowMicros;
    // Rounded up: at 0 the wait of 16666 gives 17; at 16666 k is still 1 and the wait 0, hence the
    // minimum.
    const int ms = static_cast<int>((wait + 999) / 1000);
    return ms < 1 ? 1 : ms;
}

void ScreenClock::wantTick() {
    if (timer_ != 0) return;
    timer_ = loop_.addTimer(msToNextTick(steadyMicros()), [this] {
        // Cleared first, so that onTick_ can arm the next tick through wantTick.
        timer_ = 0;
        onTick_();
    });
}

}  // namespace tarn
