#include "fpu.h"

#include "cpu.h"
#include "text.h"

namespace kernel {

namespace {

bool haveFxsr = false;
uint8_t cleanState[512] __attribute__((aligned(16)));

}  // namespace

void initializeFpu() {
    uint32_t a, b, c, d;
    cpuid(1, a, b, c, d);
    haveFxsr = (d & (1u << 24)) != 0;
    const bool haveSse = (d & (1u << 25)) != 0;
    uint32_t cr0 = readCr0();
    cr0 &= ~((1u << 2) | (1u << 3));  // no emulation, not switched out
    cr0 |= (1u << 1) | (1u << 5);     // monitor, native error reporting
    writeCr0(cr0);
    if (haveFxsr) writeCr4(readCr4() | (1u << 9) | (haveSse ? (1u << 10) : 0u));
    __asm__ volatile("fninit");
    saveFpu(cleanState);
}

void initialFpuState(uint8_t* area) { memcpy(area, cleanState, sizeof cleanState); }

void saveFpu(uint8_t* area) {
    if (haveFxsr)
        __asm__ volatile("fxsave (%0)" : : "r"(area) : "memory");
    else
        __asm__ volatile("fnsave (%0); frstor (%0)" : : "r"(area) : "memory");
}

void restoreFpu(const uint8_t* area) {
    if (haveFxsr)
        __asm__ volatile("fxrstor (%0)" : : "r"(area) : "memory");
    else
        __asm__ volatile("frstor (%0)" : : "r"(area) : "memory");
}

}  // namespace kernel
