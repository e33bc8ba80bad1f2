// The 8253/8254 timer: channel 0 ticks once a millisecond on IRQ 0.
#pragma once

#include <stdint.h>

namespace kernel {

constexpr uint32_t kTicksPerSecond = 1000;

void initializePit();
// Milliseconds since the timer started.
uint64_t nowMs();
// Time-stamp counter cycles per millisecond, as the counter has run against
// this timer since it started (the longer the machine runs, the finer); 0
// before the first tick.
uint64_t cyclesPerMs();
// Called by the IRQ 0 handler.
void countTick();

}  // namespace kernel
