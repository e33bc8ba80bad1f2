#include "ipc.h"

#include "pc/abi/syscalls.h"
#include "irq_lines.h"
#include "pit.h"
#include "process_table.h"
#include "scheduler.h"
#include "user_memory.h"

namespace kernel {

using Delivery = tarn::core::Mailbox::Delivery;

uint32_t deliver(uint32_t to, const MessageInfo& message, uint32_t from) {
    Process* p = processTable().find(to);
    if (p == nullptr || !p->alive()) return 1;
    switch (p->mailbox.deliver(message, from)) {
    case Delivery::HandedOver:
        // A program's send runs the receiver at once; the kernel's own
        // messages (interrupts, from any context) only wake it.
        if (from != kKernelThread && currentProcess()->isUser() && currentProcess()->thread == from)
            handOff(*p);
        else
            wake(*p);
        return 0;
    case Delivery::Queued: return 0;
    case Delivery::Full: break;
    }
    return 2;
}

uint32_t receive(uint32_t address, uint32_t from, uint32_t code, int32_t timeoutMs) {
    if (!userRangeValid(address, sizeof(MessageInfo), true)) return tarn_pc::SYS_ERROR_FAULT;
    Process& p = *currentProcess();
    irqLines().ownerReceiving(p);
    const uint64_t deadline = timeoutMs > 0 ? nowMs() + static_cast<uint32_t>(timeoutMs) : 0;
    for (;;) {
        MessageInfo m;
        if (p.mailbox.take(from, code, m)) {
            irqLines().messageTaken(p, m);
            return copyToUser(address, &m, sizeof m) ? 0 : tarn_pc::SYS_ERROR_FAULT;
        }
        if (timeoutMs == 0 || (deadline != 0 && nowMs() >= deadline)) return 1;
        p.mailbox.wait(from, code);
        p.waitDeadline = deadline;
        blockCurrent();
        p.mailbox.stopWaiting();
        p.waitDeadline = 0;
    }
}

}  // namespace kernel
