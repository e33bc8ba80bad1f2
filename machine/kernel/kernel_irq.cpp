// Interrupt lines: a program claims a line and owns it until it ends; what
// the line raises comes to the owner's mailbox as MSG_INTERRUPT.
#include "machine/kernel/kernel.h"

namespace tarn {

// Interrupt lines behave as level-triggered ones: a raised interrupt that
// finds no owner, or a full mailbox, stays pending and goes out as soon as
// there is an owner with room. Nothing is dropped.
void Kernel::raise(int irq) {
    if (irq < 0 || irq >= kIrqLines) return;
    irqLines_[static_cast<size_t>(irq)].pending = true;
    deliverInterrupt(irq);
}

void Kernel::deliverInterrupt(int irq) {
    IrqLine& line = irqLines_[static_cast<size_t>(irq)];
    // The keyboard's line drops once its bytes were read without the interrupt.
    if (irq == KeyboardController::kIrq && keyboard_.drained()) line.pending = false;
    if (!line.pending || !alive(find(line.owner))) return;
    MessageInfo m{};
    m.code = MSG_INTERRUPT;
    m.arg1 = static_cast<uint32_t>(irq);
    if (deliver(line.owner, m, kKernelThread) == 0) line.pending = false;
}

void Kernel::deliverPendingInterrupts(uint32_t owner) {
    for (int irq = 0; irq < kIrqLines; ++irq)
        if (irqLines_[static_cast<size_t>(irq)].owner == owner) deliverInterrupt(irq);
}

void Kernel::claimIrq(Process& p, uint32_t irq) {
    if (irq >= static_cast<uint32_t>(kIrqLines)) return answer(p, 1);
    IrqLine& line = irqLines_[irq];
    if (line.owner == p.thread) return answer(p, 0);
    if (line.owner != THREAD_NONE) {
        const Process* owner = find(line.owner);
        kernelLine(p.label() + " asked for IRQ " + std::to_string(irq) + ", which " +
                   (owner ? owner->label() : "?[" + threadText(line.owner) + "]") + " holds; refused");
        return answer(p, 1);
    }
    line.owner = p.thread;
    // A byte whose interrupt went to an owner that ended unread raises again.
    if (irq == static_cast<uint32_t>(KeyboardController::kIrq)) keyboard_.raisePending();
    deliverInterrupt(static_cast<int>(irq));
    answer(p, 0);
}

}  // namespace tarn
