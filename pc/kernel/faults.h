// Processor faults. In a program they end that program, with the reason in
// the kernel log; in the kernel they stop the machine with a report.
#pragma once

#include "interrupt_frame.h"

namespace kernel {

[[noreturn]] void handleFault(InterruptFrame& frame);

}  // namespace kernel
