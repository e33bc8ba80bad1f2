/*
 * Builds the processor's 256-entry gate table from the stub addresses and loads it; vectors that
 * get no gate here stay zero, which the processor treats as not present.
 */
#include "idt.h"

#include <stdint.h>

#include "pc/abi/syscalls.h"
#include "gdt.h"
#include "message_path.h"

extern "C" const uint32_t isr_table[48];
extern "C" const uint32_t isr_syscall[1];

namespace kernel {

namespace {

struct __attribute__((packed)) Gate {
    uint16_t offsetLow;
    uint16_t selector;
    uint8_t zero;
    uint8_t type;
    uint16_t offsetHigh;
};

struct __attribute__((packed)) TablePointer {
    uint16_t limit;
    uint32_t base;
};

alignas(8) MESSAGE_PATH_TABLE(1) Gate idt[256];

// Interrupt gates: the kernel runs with interrupts off.
void setGate(int vector, uint32_t handler, uint8_t ring) {
    idt[vector].offsetLow = handler & 0xFFFF;
    idt[vector].selector = kKernelCode;
    idt[vector].zero = 0;
    // 0x8E is a present 32-bit interrupt gate; ring goes in bits 5-6, so ring 3 gives 0xEE and
    // lets programs raise that vector with int.
    idt[vector].type = static_cast<uint8_t>(0x8E | (ring << 5));
    idt[vector].offsetHigh = handler >> 16;
}

}  // namespace

void initializeIdt() {
    for (int v = 0; v < 48; ++v) setGate(v, isr_table[v], 0);
    setGate(tarn_pc::SYSCALL_VECTOR, isr_syscall[0], 3);
    // The limit is the offset of the last valid byte: 256 gates of 8 bytes give 2047.
    TablePointer p{sizeof idt - 1, reinterpret_cast<uint32_t>(idt)};
    __asm__ volatile("lidt %0" : : "m"(p));
}

}  // namespace kernel
