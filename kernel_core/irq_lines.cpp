#include "kernel_core/irq_lines.h"

#include "kernel_core/mailbox.h"

namespace tarn {
namespace core {

IrqLines::Claim IrqLines::claim(uint32_t thread, uint32_t irq) {
    if (irq >= static_cast<uint32_t>(kLines)) return Claim::OutOfRange;
    if (reserved(irq)) return Claim::KernelLine;
    Line& line = lines_[irq];
    if (line.owner != thread && line.owner != THREAD_NONE && host_->threadAlive(line.owner)) return Claim::Owned;
    const bool newOwner = line.owner != thread;
    line.owner = thread;
    const int n = static_cast<int>(irq);
    // An interrupt that came while nobody took the line is delivered now.
    if (line.state == State::Pending)
        tryDeliver(n);
    else if (line.state == State::Idle && newOwner)
        host_->unmaskLine(n);
    return Claim::Claimed;
}

void IrqLines::raised(int irq) {
    if (!valid(irq)) return;
    host_->maskLine(irq);
    Line& line = lines_[irq];
    if (line.state == State::Idle) line.state = State::Pending;
    if (line.state == State::Pending) tryDeliver(irq);
}

void IrqLines::tryDeliver(int irq) {
    Line& line = lines_[irq];
    if (line.owner == THREAD_NONE) return;
    MessageInfo m{};
    m.code = MSG_INTERRUPT;
    m.arg1 = static_cast<uint32_t>(irq);
    m.from = kKernelSender;
    // Queued while the message is on its way, so that a messageTaken() from
    // inside the call finds it out and does not deliver it twice.
    line.state = State::Queued;
    switch (host_->offerInterrupt(line.owner, m)) {
    case IrqDelivery::Refused: line.state = State::Pending; break;
    case IrqDelivery::Taken: line.state = State::Taken; break;
    case IrqDelivery::Queued: break;  // or Taken already, by a receive on the way
    }
}

void IrqLines::lowered(int irq) {
    if (!valid(irq) || lines_[irq].state != State::Pending) return;
    lines_[irq].state = State::Idle;
    if (lines_[irq].owner != THREAD_NONE) host_->unmaskLine(irq);
}

void IrqLines::ownerReceiving(uint32_t thread) {
    for (int irq = 0; irq < kLines; ++irq) {
        Line& line = lines_[irq];
        if (line.owner != thread) continue;
        if (line.state == State::Taken) {
            line.state = State::Idle;
            host_->unmaskLine(irq);
        } else if (line.state == State::Pending) {
            tryDeliver(irq);
        }
    }
}

void IrqLines::messageTaken(uint32_t thread, const MessageInfo& m) {
    if (m.code == MSG_INTERRUPT && m.from == kKernelSender && m.arg1 < static_cast<uint32_t>(kLines)) {
        Line& line = lines_[m.arg1];
        if (line.owner == thread && line.state == State::Queued) line.state = State::Taken;
    }
    // Room was made: a line waiting for it gets its message now.
    for (int irq = 0; irq < kLines; ++irq)
        if (lines_[irq].owner == thread && lines_[irq].state == State::Pending) tryDeliver(irq);
}

void IrqLines::ownerEnded(uint32_t thread) {
    for (int irq = 0; irq < kLines; ++irq) {
        Line& line = lines_[irq];
        if (line.owner != thread) continue;
        line.owner = THREAD_NONE;
        host_->maskLine(irq);
        if (line.state == State::Queued) line.state = State::Pending;
        if (line.state == State::Taken) line.state = State::Idle;
    }
}

}  // namespace core
}  // namespace tarn
