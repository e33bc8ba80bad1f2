// Interrupt lines on the core's line machine: one owner a line, lines 0 and
// 2 the kernel's, level-triggered. The keyboard controller holds line 1 up
// while bytes wait: whenever the line opens again with bytes left, it fires
// again.
#include "machine/kernel/kernel.h"

namespace tarn {

Kernel::IrqCall::~IrqCall() {
    if (--kernel_.irqDepth_ > 0) return;
    // Messages taken while the line machine was busy (an interrupt handed to
    // a waiting receive) are told to it now, when its state is settled.
    ++kernel_.irqDepth_;
    while (!kernel_.takenMessages_.empty()) {
        const TakenMessage t = kernel_.takenMessages_.front();
        kernel_.takenMessages_.pop_front();
        kernel_.irqLines_.messageTaken(t.thread, t.message);
    }
    --kernel_.irqDepth_;
}

void Kernel::messageTaken(uint32_t thread, const MessageInfo& m) {
    IrqCall call(*this);
    takenMessages_.push_back({thread, m});
}

void Kernel::raise(int irq) {
    IrqCall call(*this);
    irqLines_.raised(irq);
}

void Kernel::unmaskLine(int line) {
    if (line == KeyboardController::kIrq && !keyboard_.drained()) irqLines_.raised(line);
}

bool Kernel::deliverInterrupt(uint32_t owner, const MessageInfo& message) {
    return deliver(owner, message, kKernelThread) == 0;
}

bool Kernel::threadAlive(uint32_t thread) { return alive(find(thread)); }

void Kernel::claimIrq(Process& p, uint32_t irq) {
    core::IrqLines::Claim claim;
    {
        IrqCall call(*this);
        claim = irqLines_.claim(p.thread, irq);
    }
    switch (claim) {
    case core::IrqLines::Claim::Claimed: return answer(p, 0);
    case core::IrqLines::Claim::KernelLine:
        kernelLine(p.label() + " asked for IRQ " + std::to_string(irq) + ", which is the kernel's; refused");
        return answer(p, 1);
    case core::IrqLines::Claim::Owned: {
        const uint32_t owner = irqLines_.owner(static_cast<int>(irq));
        const Process* holder = find(owner);
        kernelLine(p.label() + " asked for IRQ " + std::to_string(irq) + ", which " +
                   (holder ? holder->label() : "?[" + threadText(owner) + "]") + " holds; refused");
        return answer(p, 1);
    }
    case core::IrqLines::Claim::OutOfRange: break;
    }
    answer(p, 1);
}

void Kernel::releaseIrqLines(uint32_t thread) {
    IrqCall call(*this);
    irqLines_.ownerEnded(thread);
}

}  // namespace tarn
