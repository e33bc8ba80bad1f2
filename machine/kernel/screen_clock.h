// The machine screen's refresh clock: 60 ticks a second on fixed boundaries
// of a steady clock. Windows hand their frames to the screen and wait for
// the next tick, so a program that repaints without pause shows every frame
// it paints, one per refresh. The clock runs only while someone waits.
#pragma once

#include <stdint.h>

#include <functional>

namespace tarn {

class EventLoop;

class ScreenClock {
public:
    static constexpr int kTicksPerSecond = 60;

    ScreenClock(EventLoop& loop, std::function<void()> onTick);
    ~ScreenClock();

    // Arranges one call of onTick at the next refresh boundary (once, however
    // often it is asked before then).
    void wantTick();

    // Milliseconds from now to the refresh boundary after nowMicros (at least 1).
    static int msToNextTick(uint64_t nowMicros);

private:
    EventLoop& loop_;
    std::function<void()> onTick_;
    uint64_t timer_ = 0;  // the armed tick, 0 for none
};

}  // namespace tarn
