// x87/SSE state, one per program. It is switched lazily: a program gets the
// registers back (FXSAVE/FXRSTOR when the processor has them, FSAVE/FRSTOR
// otherwise) only when it next uses them, so programs that never touch the
// FPU pay nothing on a switch. The kernel itself never uses these registers.
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

void initializeFpu();
// The state a new program starts with.
void initialFpuState(uint8_t* area);
// On every switch: the registers stay where they are, but a program that
// does not own them traps on its first use.
void fpuSwitchedTo(const Process& next);
// The device-not-available trap of the current program: its registers come
// back and it owns them.
void fpuTrap(Process& current);
// p ends: its registers are dropped, not saved.
void fpuOwnerEnded(const Process& p);

}  // namespace kernel
