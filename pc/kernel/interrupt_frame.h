// The registers saved on the kernel stack when an interrupt, a fault or a
// system call enters the kernel (built by interrupt_stubs.S).
#pragma once

#include <stdint.h>

namespace kernel {

struct InterruptFrame {
    uint32_t gs, fs, es, ds;
    uint32_t edi, esi, ebp, kernelEsp, ebx, edx, ecx, eax;
    uint32_t vector, errorCode;
    uint32_t eip, cs, eflags;
    uint32_t userEsp, userSs;  // only when entered from ring 3

    bool fromUser() const { return (cs & 3) == 3; }
};

constexpr uint32_t kIrqBase = 32;

}  // namespace kernel

extern "C" void interrupt_dispatch(kernel::InterruptFrame* frame);
