// x87/SSE state: saved and restored per program on every switch (FXSAVE
// when the processor has it, FSAVE otherwise). The kernel itself never
// touches these registers.
#pragma once

#include <stdint.h>

namespace kernel {

void initializeFpu();
// The state a new program starts with.
void initialFpuState(uint8_t* area);
void saveFpu(uint8_t* area);
void restoreFpu(const uint8_t* area);

}  // namespace kernel
