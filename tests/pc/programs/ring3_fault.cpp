// A child of syscall_fuzz that does one thing ring 3 must not do: it asks
// its parent which (MSG_FAULT_KIND, arg1 = the kind), does it, and must be
// ended by the kernel for it. Should it survive, it says so and exits with
// status 99. Before that it takes what a program can hold of the kernel's
// (an IRQ line, the framebuffer, a shared region, more heap, an all
// but full mailbox), all of which its end must give back.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "platform/startup.h"
#include "tests/pc/programs/ring3_fault_kinds.h"

namespace {

using namespace tarn_pc;

uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(number), "S"(a), "D"(b), "c"(c), "d"(d) : "memory");
    return result;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Where the stack pointer waits while it points at no stack.
extern "C" uint32_t ring3_saved_esp;
uint32_t ring3_saved_esp;

namespace {

// Runs with the stack pointer at `top`, which is no stack: the system call
// must not use it, and the push after it must fault.
#define ON_STACK(top)                                                              \
    __asm__ volatile(                                                              \
        "mov %%esp, ring3_saved_esp\n\tmov %0, %%esp\n\tint $0x80\n\tpushl $0\n\t" \
        "mov ring3_saved_esp, %%esp"                                               \
        :                                                                          \
        : "i"(top), "b"(SYS_GET_THREAD_ID)                                         \
        : "eax", "memory")

void misbehave(uint32_t kind) {
    switch (kind) {
    case kCli: __asm__ volatile("cli"); break;
    case kHlt: __asm__ volatile("hlt"); break;
    case kPortIn: __asm__ volatile("inb $0x60, %%al" : : : "eax"); break;
    case kPortOut: __asm__ volatile("outb %%al, $0x80" : : "a"(0)); break;
    case kKernelWrite: *reinterpret_cast<volatile uint32_t*>(0x00100000u) = 1; break;
    case kCliWithIo:
        call(SYS_GET_IO);
        __asm__ volatile("cli");
        break;
    case kLidt: {
        const uint64_t table = 0;
        __asm__ volatile("lidt %0" : : "m"(table));
        break;
    }
    case kMovCr3: __asm__ volatile("mov %%eax, %%cr3" : : "a"(0)); break;
    case kIntFault: __asm__ volatile("int $0x0d"); break;
    case kIntIrq: __asm__ volatile("int $0x21"); break;
    case kIntAbsent: __asm__ volatile("int $0x90"); break;
    case kKernelSegment: __asm__ volatile("mov %%ax, %%ds" : : "a"(0x10)); break;
    case kFarCallKernel: __asm__ volatile("lcall $0x08, $0"); break;
    case kUd2: __asm__ volatile("ud2"); break;
    case kKernelStack: ON_STACK(0x00100000); break;
    case kNoStack: ON_STACK(0); break;
    default: return;
    }
}

// What the kernel must release when this program ends; the IRQ claim's result.
uint32_t holdResources(uint32_t self) {
    const uint32_t claimed = call(SYS_SET_IRQ_RECEIVER, kChildIrq);
    FramebufferInfo fb;
    call(SYS_FRAMEBUFFER, address(&fb));
    const uint32_t region = call(SYS_SHARED_CREATE, 3 * 4096);
    if (uint8_t* shared = reinterpret_cast<uint8_t*>(call(SYS_SHARED_MAP, region))) memset(shared, 0x5A, 3 * 4096);
    if (const uint32_t heap = call(SYS_HEAP_GROW, 16 * 4096)) memset(reinterpret_cast<void*>(heap), 0xA5, 16 * 4096);
    MessageInfo m;
    memset(&m, 0, sizeof m);
    for (int i = 0; i < 2000 && call(SYS_SEND, self, address(&m)) == 0; ++i) {
    }
    call(SYS_RECEIVE, address(&m), 0);  // room for the parent's answer
    return claimed;
}

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    const uint32_t claimed = holdResources(call(SYS_GET_THREAD_ID));
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = MSG_FAULT_HELLO;
    m.arg1 = claimed;
    if (call(SYS_SEND, parent, address(&m)) != 0) return 1;
    if (call(SYS_RECEIVE_FROM, address(&m), parent, MSG_FAULT_KIND, 20000) != 0) return 1;
    if (m.arg1 == kFaultNone) return 0;
    misbehave(m.arg1);
    printf("ring3_fault: still running after %s\n", faultKindName(m.arg1));
    return 99;
}
