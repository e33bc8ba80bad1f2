// Which I/O ports a program gets with SYS_GET_IO: all but the kernel's own.
#pragma once

#include "process.h"

namespace kernel {

// Grants the program port access (0): every port except the interrupt
// controllers, the timer, the serial ports, the VBE registers, the reset,
// power and CMOS ports and the DMA controllers, which stay the kernel's.
uint32_t grantPortAccess(Process& p);

}  // namespace kernel
