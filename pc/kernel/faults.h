// Processor faults. In a program they end that program, with the reason in
// the kernel log; in the kernel they stop the machine with a report, but
// for a page fault of a checked access to a program's memory, which
// resumes at that access's fix-up (user_memory.h).
#pragma once

#include "interrupt_frame.h"

namespace kernel {

void handleFault(InterruptFrame& frame);

}  // namespace kernel
