#include "ipc.h"

#include "pc/abi/syscalls.h"
#include "irq_lines.h"
#include "pit.h"
#include "process_table.h"
#include "scheduler.h"
#include "text.h"
#include "user_memory.h"

namespace kernel {

namespace {

// The message handed over while the thread slept, else the mailbox's oldest match.
bool takeMessage(Process& p, uint32_t from, uint32_t code, MessageInfo& out) {
    if (!p.handedOver) return p.mailbox.take(from, code, out);
    p.handedOver = false;
    memcpy(&out, &p.handed, sizeof out);
    return true;
}

}  // namespace

uint32_t deliver(uint32_t to, const MessageInfo& message, uint32_t from) {
    Process* p = processTable().find(to);
    if (p == nullptr || !p->alive()) return 1;
    MessageInfo m;
    memcpy(&m, &message, sizeof m);
    m.from = from;
    if (m.length >= sizeof m.str) m.length = sizeof m.str - 1;
    m.str[m.length] = 0;
    if (p->state == ThreadState::Blocked && p->waiting && Mailbox::matches(m, p->waitFrom, p->waitCode)) {
        memcpy(&p->handed, &m, sizeof m);
        p->handedOver = true;
        p->waiting = false;
        wake(*p);
        return 0;
    }
    return p->mailbox.push(m) ? 0 : 2;
}

uint32_t receive(uint32_t address, uint32_t from, uint32_t code, int32_t timeoutMs) {
    if (!userRangeValid(address, sizeof(MessageInfo), true)) return tarn_pc::SYS_ERROR_FAULT;
    Process& p = *currentProcess();
    irqLines().ownerReceiving(p);
    const uint64_t deadline = timeoutMs > 0 ? nowMs() + static_cast<uint32_t>(timeoutMs) : 0;
    for (;;) {
        MessageInfo m;
        if (takeMessage(p, from, code, m)) {
            irqLines().messageTaken(p, m);
            return copyToUser(address, &m, sizeof m) ? 0 : tarn_pc::SYS_ERROR_FAULT;
        }
        if (timeoutMs == 0 || (deadline != 0 && nowMs() >= deadline)) return 1;
        p.waiting = true;
        p.waitFrom = from;
        p.waitCode = code;
        p.waitDeadline = deadline;
        blockCurrent();
        p.waiting = false;
        p.waitDeadline = 0;
        if (p.killRequested) return 1;
    }
}

}  // namespace kernel
