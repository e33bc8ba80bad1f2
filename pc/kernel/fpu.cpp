#include "fpu.h"

#include "cpu.h"
#include "text.h"
#include "message_path.h"

namespace kernel {

namespace {

constexpr uint32_t kTaskSwitched = 1u << 3;

MESSAGE_PATH_DATA bool haveFxsr = false;
uint8_t cleanState[512] __attribute__((aligned(16)));
MESSAGE_PATH_DATA Process* owner = nullptr;  // whose state the registers hold

void save(uint8_t* area) {
    if (haveFxsr)
        __asm__ volatile("fxsave (%0)" : : "r"(area) : "memory");
    else
        __asm__ volatile("fnsave (%0)" : : "r"(area) : "memory");
}

void restore(const uint8_t* area) {
    if (haveFxsr)
        __asm__ volatile("fxrstor (%0)" : : "r"(area) : "memory");
    else
        __asm__ volatile("frstor (%0)" : : "r"(area) : "memory");
}

}  // namespace

void initializeFpu() {
    uint32_t a, b, c, d;
    cpuid(1, a, b, c, d);
    haveFxsr = (d & (1u << 24)) != 0;
    const bool haveSse = (d & (1u << 25)) != 0;
    uint32_t cr0 = readCr0();
    cr0 &= ~((1u << 2) | kTaskSwitched);  // no emulation
    cr0 |= (1u << 1) | (1u << 5);         // monitor, native error reporting
    writeCr0(cr0);
    if (haveFxsr) writeCr4(readCr4() | (1u << 9) | (haveSse ? (1u << 10) : 0u));
    __asm__ volatile("fninit");
    save(cleanState);
    writeCr0(readCr0() | kTaskSwitched);
}

void initialFpuState(uint8_t* area) { memcpy(area, cleanState, sizeof cleanState); }

MESSAGE_PATH void fpuSwitchedTo(const Process& next) {
    const uint32_t cr0 = readCr0();
    const uint32_t want = &next == owner ? cr0 & ~kTaskSwitched : cr0 | kTaskSwitched;
    if (want != cr0) writeCr0(want);
}

void fpuTrap(Process& current) {
    __asm__ volatile("clts");
    if (owner == &current) return;
    if (owner != nullptr) save(owner->fpuState);
    restore(current.fpuState);
    owner = &current;
}

void fpuOwnerEnded(const Process& p) {
    if (owner == &p) owner = nullptr;
}

}  // namespace kernel
