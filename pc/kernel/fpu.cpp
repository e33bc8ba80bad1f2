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
// CR0 as last written (only this file writes it once the FPU is set up): a
// switch tests this word instead of reading the register.
MESSAGE_PATH_DATA uint32_t cr0Now = 0;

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
    cr0Now = readCr0() | kTaskSwitched;
    writeCr0(cr0Now);
}

void initialFpuState(uint8_t* area) { memcpy(area, cleanState, sizeof cleanState); }

MESSAGE_PATH void fpuSwitchedTo(const Process& next) {
    const uint32_t want = &next == owner ? cr0Now & ~kTaskSwitched : cr0Now | kTaskSwitched;
    if (want == cr0Now) return;
    writeCr0(want);
    cr0Now = want;
}

__attribute__((noinline)) void fpuTrap(Process& current) {
    __asm__ volatile("clts");
    cr0Now &= ~kTaskSwitched;
    if (owner == &current) return;
    if (owner != nullptr) save(owner->fpuState);
    restore(current.fpuState);
    owner = &current;
}

void fpuOwnerEnded(const Process& p) {
    // Without this the next trap would save into the ended process's area.
    if (owner == &p) owner = nullptr;
}

}  // namespace kernel
