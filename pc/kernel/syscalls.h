// The int 0x80 system calls: number in EBX, arguments in ESI, EDI, ECX,
// EDX, result in EAX (and EDX for 64-bit results).
#pragma once

#include "interrupt_frame.h"

namespace kernel {

void handleSystemCall(InterruptFrame& frame);

}  // namespace kernel
