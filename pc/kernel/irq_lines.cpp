/*
 * Joins the core's line machine to the interrupt controller and the mailboxes: calls go into
 * lines_, which comes back through the overrides here to mask a line, send its message or ask
 * whether a thread lives.
 */
#include "irq_lines.h"

#include "ipc.h"
#include "pic.h"
#include "process_table.h"
#include "message_path.h"

namespace kernel {

namespace {

IrqLines theLines;

}  // namespace

uint32_t IrqLines::claim(Process& p, uint32_t irq) {
    if (lines_.claim(p.thread, irq) != tarn::core::IrqLines::Claim::Claimed) return 1;
    // Set only once the claim succeeded; receives in ipc.cpp report to irqLines() only for threads
    // with this flag.
    p.ownsIrqLine = true;
    return 0;
}

void IrqLines::maskLine(int line) { maskIrq(line); }

void IrqLines::unmaskLine(int line) { unmaskIrq(line); }

// A receive woken with the message takes it through messageTaken() as any other.
tarn::core::IrqDelivery IrqLines::offerInterrupt(uint32_t owner, const MessageInfo& message) {
    return deliver(owner, message, kKernelThread) == 0 ? tarn::core::IrqDelivery::Queued
                                                       : tarn::core::IrqDelivery::Refused;
}

bool IrqLines::threadAlive(uint32_t thread) {
    const Process* p = processTable().find(thread);
    return p != nullptr && p->alive();
}

MESSAGE_PATH IrqLines& irqLines() { return theLines; }

}  // namespace kernel
