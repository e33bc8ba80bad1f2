// The segment table: flat kernel and user segments and the one task-state
// segment, whose ring-0 stack and I/O permission change with the running
// program.
#pragma once

#include <stdint.h>

namespace kernel {

enum Selector : uint16_t {
    kKernelCode = 0x08,
    kKernelData = 0x10,
    kUserCode = 0x18 | 3,
    kUserData = 0x20 | 3,
    kTaskState = 0x28,
};

void initializeGdt();
// The stack the processor switches to when a program is interrupted.
void setKernelStack(uint32_t top);
// Port access for the program about to run: the ports the map leaves open,
// or none.
void setPortAccess(bool allowed);
// Closes ports first..last in the map of programs with port access.
void closePorts(uint16_t first, uint16_t last);

}  // namespace kernel
