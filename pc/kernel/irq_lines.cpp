/*
 * Moves each interrupt line through four states. raised masks the line and makes it Pending; a
 * successful deliver makes it Queued; the owner's receive makes it Taken; its next receive returns
 * it to Idle and unmasks it. A Pending line has no message out yet, because it has no owner or the
 * owner's mailbox had no room, and it is tried again on claim, on receive and after a message is
 * taken.
 */
#include "irq_lines.h"

#include "ipc.h"
#include "pic.h"
#include "process_table.h"

namespace kernel {

namespace {

IrqLines theLines;

bool kernelLine(uint32_t irq) { return irq == 0 || irq == 2; }  // the timer and the cascade

}  // namespace

uint32_t IrqLines::claim(Process& p, uint32_t irq) {
    if (irq >= kLines || kernelLine(irq)) return 1;
    Line& line = lines_[irq];
    // A claim by the present owner succeeds again, and a line whose owner is gone or dead can be
    // taken over.
    if (line.owner != p.thread && line.owner != THREAD_NONE) {
        Process* owner = processTable().find(line.owner);
        if (owner != nullptr && owner->alive()) return 1;
    }
    line.owner = p.thread;
    // An interrupt that came while nobody took the line is delivered now.
    if (line.state == State::Pending)
        tryDeliver(static_cast<int>(irq));
    else if (line.state == State::Idle)
        unmaskIrq(static_cast<int>(irq));
    return 0;
}

void IrqLines::raised(int irq) {
    maskIrq(irq);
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
    if (deliver(line.owner, m, kKernelThread) == 0) line.state = State::Queued;
}

void IrqLines::ownerReceiving(Process& p) {
    for (int irq = 0; irq < kLines; ++irq) {
        Line& line = lines_[irq];
        if (line.owner != p.thread) continue;
        if (line.state == State::Taken) {
            line.state = State::Idle;
            unmaskIrq(irq);
        } else if (line.state == State::Pending) {
            tryDeliver(irq);
        }
    }
}

void IrqLines::messageTaken(Process& p, const MessageInfo& m) {
    // The sender is checked too, so a message with the same code from another thread does not move
    // the line.
    if (m.code == MSG_INTERRUPT && m.from == kKernelThread && m.arg1 < kLines) {
        Line& line = lines_[m.arg1];
        if (line.owner == p.thread && line.state == State::Queued) line.state = State::Taken;
    }
    // Room was made: a line waiting for it gets its message now.
    for (int irq = 0; irq < kLines; ++irq)
        if (lines_[irq].owner == p.thread && lines_[irq].state == State::Pending) tryDeliver(irq);
}

void IrqLines::ownerEnded(Process& p) {
    for (int irq = 0; irq < kLines; ++irq) {
        Line& line = lines_[irq];
        if (line.owner != p.thread) continue;
        line.owner = THREAD_NONE;
        maskIrq(irq);
        // An interrupt whose message was lost with the mailbox waits for the
        // next owner.
        if (line.state == State::Queued) line.state = State::Pending;
        // The line stays masked while it is Idle without an owner; claim unmasks it.
        if (line.state == State::Taken) line.state = State::Idle;
    }
}

IrqLines& irqLines() { return theLines; }

}  // namespace kernel
