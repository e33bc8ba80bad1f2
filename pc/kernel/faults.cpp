/*
 * Sorts processor faults by where they happened. One raised in the kernel either resumes at the
 * fix-up of a checked user access or ends in a panic line and a halt. One raised in a program is
 * turned into a text reason that ends the current process, after an extra log line if the cause
 * was a refused port access.
 */
#include "faults.h"

#include "cpu.h"
#include "kernel_log.h"
#include "paging.h"
#include "program_start.h"
#include "scheduler.h"
#include "text.h"
#include "user_memory.h"

namespace kernel {

namespace {

// Indexed by vector number; the 32 entries match the "& 31" at each lookup, which keeps the index
// inside the table.
const char* const kFaultNames[32] = {
    "divide error",
    "debug exception",
    "non-maskable interrupt",
    "breakpoint",
    "overflow",
    "bound range exceeded",
    "invalid opcode",
    "device not available",
    "double fault",
    "coprocessor segment overrun",
    "invalid task state segment",
    "segment not present",
    "stack-segment fault",
    "general protection fault",
    "page fault",
    "reserved fault",
    "x87 floating-point error",
    "alignment check",
    "machine check",
    "SIMD floating-point error",
    "virtualization exception",
    "control protection fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "reserved fault",
    "security exception",
    "reserved fault",
};

constexpr uint32_t kGeneralProtection = 13;
constexpr uint32_t kPageFault = 14;

// A general protection fault on an in/out instruction: the port it meant,
// or -1 when the faulting instruction is no port access.
int32_t portOfInstruction(const InterruptFrame& f) {
    uint8_t code[3];
    uint32_t at = f.eip;
    // Skips operand-size and repeat prefixes, four at most. For the bytes 66 E7 80 the second pass
    // stops at E7 with `at` one past eip, and the port, 0x80, is read from the byte after it.
    // After four prefixes the switch sees a prefix and returns -1.
    for (int prefixes = 0; prefixes < 4; ++prefixes) {
        if (!copyFromUser(code, at, 1)) return -1;
        if (code[0] != 0x66 && code[0] != 0xF3 && code[0] != 0xF2) break;
        ++at;
    }
    switch (code[0]) {
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
        // These opcodes carry the port as an immediate byte, so it is at most 255.
        if (!copyFromUser(code + 1, at + 1, 1)) return -1;
        return code[1];
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
    case 0x6C:
    case 0x6D:
    case 0x6E:
    // These forms, the string ones included, take the port from dx, the low half of edx.
    case 0x6F: return static_cast<int32_t>(f.edx & 0xFFFF);
    default: return -1;
    }
}

[[noreturn]] void kernelPanic(const InterruptFrame& f) {
    LineBuilder line;
    line.text("panic: ").text(kFaultNames[f.vector & 31]).text(" in the kernel at ").hex8(f.eip);
    line.text(" error ").hex8(f.errorCode);
    // CR2 means something only for a page fault; for other vectors it would show a stale address.
    if (f.vector == kPageFault) line.text(" address ").hex8(readCr2());
    kernelLog().add(line);
    stop();
}

}  // namespace

__attribute__((noinline)) void handleFault(InterruptFrame& f) {
    if (!f.fromUser()) {
        if (resumeAtUserAccessFixup(f)) return;  // a bad pointer a program passed
        kernelPanic(f);
    }
    // Reached only for faults from user mode, when a program is running; the kernel path above
    // never relies on a current process.
    Process& p = *currentProcess();
    LineBuilder reason;
    reason.text(kFaultNames[f.vector & 31]);
    if (f.vector == kPageFault) reason.text(" at ").hex8(readCr2());
    if (f.vector == kGeneralProtection) {
        const int32_t port = portOfInstruction(f);
        // Port 0 is a valid port, so only negative values mean "no port access". The program ends
        // in both cases.
        if (port >= 0)
            kernelLog().add(LineBuilder()
                                .tag(p.name, p.thread)
                                .text(" used port 0x")
                                .hex(static_cast<uint32_t>(port))
                                .text(" without I/O permission"));
    }
    endCurrent(-1, reason.str());
}

}  // namespace kernel
