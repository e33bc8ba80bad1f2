// What syscall_fuzz's children do in ring 3 that the kernel must end them
// for, and the messages between them and their parent.
#pragma once

#include <stdint.h>

constexpr uint32_t MSG_FAULT_HELLO = 0x7E01;  // child -> parent: which one?
constexpr uint32_t MSG_FAULT_KIND = 0x7E02;   // parent -> child: arg1 = the kind

// The IRQ line each child takes before it misbehaves: free again once the
// kernel has ended the one before. The hello says whether it got it (arg1 = 0).
constexpr uint32_t kChildIrq = 10;

enum FaultKind : uint32_t {
    kFaultNone = 0,  // nothing: end quietly
    kCli,            // cli
    kHlt,            // hlt
    kPortIn,         // in from port 0x60 without SYS_GET_IO
    kPortOut,        // out to port 0x80 without SYS_GET_IO
    kKernelWrite,    // a store to the kernel's image at 1 MiB
    kCliWithIo,      // cli after SYS_GET_IO: ports, not interrupts
    kLidt,           // lidt
    kMovCr3,         // mov to cr3
    kIntFault,       // int 0x0d: the fault vectors are the kernel's
    kIntIrq,         // int 0x21: the keyboard's IRQ vector
    kIntAbsent,      // int 0x90: no gate there
    kKernelSegment,  // the kernel's data selector into DS
    kFarCallKernel,  // a far call into the kernel's code segment
    kUd2,            // an invalid opcode
    kKernelStack,    // int 0x80 with the stack pointer in the kernel's space, then a push
    kNoStack,        // int 0x80 with the stack pointer at 0, then a push
    kFaultKindEnd,
};

inline const char* faultKindName(uint32_t kind) {
    static const char* const kNames[] = {
        "none", "cli",          "hlt",      "port_in", "port_out", "kernel_write",   "cli_with_io",
        "lidt", "mov_cr3",      "int_0d",   "int_21",  "int_90",   "kernel_segment", "far_call_kernel",
        "ud2",  "kernel_stack", "no_stack",
    };
    return kind < kFaultKindEnd ? kNames[kind] : "unknown";
}
