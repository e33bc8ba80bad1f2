// The 8253/8254 timer: channel 0 ticks once a millisecond on IRQ 0.
#pragma once

#include <stdint.h>

namespace kernel {

constexpr uint32_t kTicksPerSecond = 1000;

void initializePit();
// Milliseconds since the timer started.
uint64_t nowMs();
// Called by the IRQ 0 handler.
void countTick();

}  // namespace kernel
