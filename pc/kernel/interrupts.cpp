// The one entry from interrupt_stubs.S: faults, the timer, programs' IRQ
// lines and system calls.
#include "pc/abi/syscalls.h"
#include "console_output.h"
#include "faults.h"
#include "fpu.h"
#include "interrupt_frame.h"
#include "irq_lines.h"
#include "pic.h"
#include "pit.h"
#include "ps2_mouse.h"
#include "program_start.h"
#include "scheduler.h"
#include "shared_regions.h"
#include "syscalls.h"
#include "test_console.h"
#include "window_calls.h"
#include "message_path.h"

namespace kernel {

namespace {

constexpr uint32_t kDeviceNotAvailable = 7;

void timerTick() {
    countTick();
    schedulerTick();
    testConsole().poll();
    windowsTick();
    drainConsole();
}

__attribute__((noinline)) void handleIrq(int irq) {
    if (!irqIsReal(irq)) return;
    if (irq == 0) {
        timerTick();
        endOfInterrupt(0);
        return;
    }
    if (irq == kMouseIrq) {
        mouseInterrupt();  // the kernel's own line: the pointer
        endOfInterrupt(irq);
        return;
    }
    irqLines().raised(irq);
    endOfInterrupt(irq);
}

// Back to a program: first let another run if its turn has come; a program
// ended from the test console ends here, never in its own code.
MESSAGE_PATH inline __attribute__((always_inline)) void beforeReturnToProgram() {
    if (switchWanted()) schedule();
    if (currentProcess()->killRequested) endCurrent(-1, "killed");
}

}  // namespace

}  // namespace kernel

extern "C" MESSAGE_PATH void frame_resumed() {
    kernel::finishSwitch();
    kernel::beforeReturnToProgram();
}

extern "C" MESSAGE_PATH void interrupt_dispatch(kernel::InterruptFrame* frame) {
    using namespace kernel;
    const uint32_t v = frame->vector;
    if (v == kDeviceNotAvailable && frame->fromUser())
        fpuTrap(*currentProcess());
    else if (v < kIrqBase)
        handleFault(*frame);
    else if (v < kIrqBase + 16)
        handleIrq(static_cast<int>(v - kIrqBase));
    else if (v == tarn_pc::SYSCALL_VECTOR)
        handleSystemCall(*frame);
    if (frame->fromUser()) beforeReturnToProgram();
}
