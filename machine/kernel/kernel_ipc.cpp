// Messages between threads, on the core's mailbox: bounded, taken
// selectively by sender and code, handed straight to a receive that waits
// for them. The kernel adds the blocking: a waiting receive is answered when
// its message comes or its time is up. A send and a receive may come as one
// request (a reply and the wait for the next message, a request and the wait
// for its answer): the send goes first, and the receive's answer carries its
// result.
#include "machine/kernel/kernel.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

int Kernel::deliver(uint32_t to, MessageInfo message, uint32_t from) {
    Process* p = find(to);
    if (!alive(p)) return 1;
    switch (trace_.delivered(p->mailbox.deliver(message, from), from, to, message.code)) {
    case core::Mailbox::Delivery::Full: return 2;
    case core::Mailbox::Delivery::Queued: return 0;
    case core::Mailbox::Delivery::HandedOver: break;
    }
    answerHandedOver(*p);
    return 0;
}

void Kernel::answerHandedOver(Process& p) {
    if (p.waitTimer) loop_.cancelTimer(p.waitTimer);
    p.waitTimer = 0;
    p.tookMessage = true;
    // A receive that waits on the channel had the message written straight
    // into its answer in the page (the one copy); nothing reads it back.
    if (p.mailbox.takeHandedInPlace()) return answerReceive(p, 0, &p.channel->answerMessage);
    MessageInfo m;
    p.mailbox.take(THREAD_NONE, 0, m);
    answerReceive(p, 0, &m);
}

void Kernel::answerReceive(Process& p, int32_t result, const MessageInfo* message) {
    const uint32_t sent = p.sendResult;
    p.sendResult = 0;
    answer(p, result, sent, 0, 0, message);
}

void Kernel::receive(Process& p, uint32_t from, uint32_t code, int32_t timeoutMs) {
    irqLines_.ownerReceiving(p.thread);  // the lines whose message it took open again
    MessageInfo m;
    if (p.mailbox.take(from, code, m)) {
        p.tookMessage = true;
        answerReceive(p, 0, &m);
        irqLines_.messageTaken(p.thread, m);  // room was made
        return;
    }
    p.tookMessage = false;
    if (timeoutMs == 0) return answerReceive(p, 1, nullptr);
    p.mailbox.wait(from, code, p.answerOnChannel && p.channel != nullptr ? &p.channel->answerMessage : nullptr);
    p.waitSinceNs = SpinBudget::nowNs();
    if (timeoutMs > 0) {
        const uint32_t tid = p.thread;
        p.waitTimer = loop_.addTimer(timeoutMs, [this, tid] {
            Process* q = find(tid);
            if (!alive(q) || !q->waiting()) return;
            q->mailbox.stopWaiting();
            q->waitTimer = 0;
            answerReceive(*q, 1, nullptr);
        });
    }
}

void Kernel::messageRequest(Process& p, const proto::Request& r, const MessageInfo& m) {
    if (r.op != proto::OpReceive && m.length >= sizeof m.str)
        return malformed(p, "a message with a wrong text length");
    if (r.op != proto::OpSend && r.timeoutMs < -1) return malformed(p, "a bad time limit");
    if (r.op == proto::OpSend) return answer(p, deliver(r.a[0], m, p.thread));
    if (r.op == proto::OpReceive) return receive(p, r.a[0], r.a[1], r.timeoutMs);
    if ((r.a[3] & ~static_cast<uint32_t>(proto::SendReceiveAlways)) != 0)
        return malformed(p, "a send and receive with unknown flags");
    // OpSendReceive. The message is queued (or handed to a waiting receiver)
    // before the receive begins: an answer to it is taken by this receive.
    const int sent = deliver(r.a[0], m, p.thread);
    if (sent != 0 && (r.a[3] & proto::SendReceiveAlways) == 0) return answer(p, 1, static_cast<uint32_t>(sent));
    p.sendResult = static_cast<uint32_t>(sent);
    receive(p, r.a[1], r.a[2], r.timeoutMs);
}

}  // namespace tarn
