// Messages between threads: one bounded mailbox per thread, a receive that
// may wait for a sender and a code, and the hand-over of a message straight
// to a receiver that waits for it.
#include "machine/kernel/kernel.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

bool Kernel::matches(const Process& p, const MessageInfo& m) const {
    return (p.waitFrom == THREAD_NONE || m.from == p.waitFrom) && (p.waitCode == 0 || m.code == p.waitCode);
}

int Kernel::deliver(uint32_t to, MessageInfo message, uint32_t from) {
    Process* p = find(to);
    if (!alive(p)) return 1;
    message.from = from;
    if (message.length >= sizeof message.str) message.length = sizeof message.str - 1;
    message.str[message.length] = 0;
    if (p->waiting && matches(*p, message)) {
        p->waiting = false;
        if (p->waitTimer) loop_.cancelTimer(p->waitTimer);
        p->waitTimer = 0;
        p->tookMessage = true;
        answer(*p, 0, 0, 0, 0, &message);
        return 0;
    }
    if (p->mailbox.size() >= kMailboxLimit) return 2;
    p->mailbox.push_back(message);
    return 0;
}

void Kernel::receive(Process& p, uint32_t from, uint32_t code, int32_t timeoutMs) {
    p.waitFrom = from;
    p.waitCode = code;
    for (auto it = p.mailbox.begin(); it != p.mailbox.end(); ++it) {
        if (!matches(p, *it)) continue;
        const MessageInfo m = *it;
        p.mailbox.erase(it);
        p.tookMessage = true;
        answer(p, 0, 0, 0, 0, &m);
        deliverPendingInterrupts(p.thread);  // the mailbox has room again
        return;
    }
    p.tookMessage = false;
    if (timeoutMs == 0) {
        answer(p, 1);
        return;
    }
    p.waiting = true;
    p.waitSinceNs = SpinBudget::nowNs();
    if (timeoutMs > 0) {
        const uint32_t tid = p.thread;
        p.waitTimer = loop_.addTimer(timeoutMs, [this, tid] {
            Process* q = find(tid);
            if (!alive(q) || !q->waiting) return;
            q->waiting = false;
            q->waitTimer = 0;
            answer(*q, 1);
        });
    }
}

void Kernel::messageRequest(Process& p, const proto::Request& r, const MessageInfo& m) {
    if (r.op == proto::OpSend) {
        if (m.length >= sizeof m.str) return malformed(p, "a message with a wrong text length");
        return answer(p, deliver(r.a[0], m, p.thread));
    }
    if (r.timeoutMs < -1) return malformed(p, "a bad time limit");
    receive(p, r.a[0], r.a[1], r.timeoutMs);
}

}  // namespace tarn
