// Interrupt lines on the core's line machine: one owner a line, lines 0 and
// 2 the kernel's, level-triggered. The keyboard controller holds line 1 up
// while bytes wait: whenever the line opens again with bytes left, it fires
// again, and once they have been read the line is down.
#include "machine/kernel/kernel.h"

namespace tarn {

void Kernel::raise(int irq) { irqLines_.raised(irq); }

void Kernel::unmaskLine(int line) {
    if (line == KeyboardController::kIrq && !keyboard_.drained()) irqLines_.raised(line);
}

void Kernel::lineLowered() {
    if (keyboard_.drained()) irqLines_.lowered(KeyboardController::kIrq);
}

core::IrqDelivery Kernel::offerInterrupt(uint32_t owner, const MessageInfo& message) {
    Process* p = find(owner);
    if (!alive(p)) return core::IrqDelivery::Refused;
    switch (trace_.interrupted(p->mailbox.deliver(message, kKernelThread), owner, message.arg1)) {
    case core::Mailbox::Delivery::Full: return core::IrqDelivery::Refused;
    case core::Mailbox::Delivery::Queued: return core::IrqDelivery::Queued;
    case core::Mailbox::Delivery::HandedOver: break;
    }
    answerHandedOver(*p);
    return core::IrqDelivery::Taken;
}

bool Kernel::threadAlive(uint32_t thread) { return alive(find(thread)); }

void Kernel::claimIrq(Process& p, uint32_t irq) {
    switch (irqLines_.claim(p.thread, irq)) {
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

}  // namespace tarn
