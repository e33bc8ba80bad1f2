#include "ipc.h"

#include "pc/abi/syscalls.h"
#include "interrupt_frame.h"
#include "irq_lines.h"
#include "paging.h"
#include "physical_memory.h"
#include "pit.h"
#include "process_table.h"
#include "scheduler.h"
#include "trace_ring.h"
#include "user_memory.h"
#include "message_path.h"

namespace kernel {

using Delivery = tarn::core::Mailbox::Delivery;

namespace {

enum class Run : uint8_t {
    Now,      // a program's send runs its waiting receiver at once
    OnBlock,  // ... once the sender waits in the same call
};

// A receiver blocked in its receive, whose own record just took the
// message: its call is finished here (result 0 in its frame, the wait
// over), so that it goes back to ring 3 straight from that frame instead of
// through the rest of its receive. Not for an IRQ line's owner (its takes
// are counted) nor a thread the console is ending.
MESSAGE_PATH void finishWaitingReceive(Process& p) {
    if (!p.receiveInFrame || p.state != ThreadState::Blocked || p.killRequested || p.ownsIrqLine) return;
    if (!p.mailbox.takeHandedInPlace()) return;
    p.receiveInFrame = false;
    p.waitDeadline = 0;
    savedFrame(p).eax = 0;
    p.resumeFromFrame = true;
}

MESSAGE_PATH uint32_t deliverAndRun(uint32_t to, const MessageInfo& message, uint32_t from, Run run) {
    Process* p = processTable().find(to);
    if (p == nullptr || !p->alive()) return 1;
    const Delivery d = p->mailbox.deliver(message, from);
    if (d == Delivery::Full) return 2;
    // Before the receiver runs, so that its answer comes later in a trace.
    if (TraceRing::running()) traceRing().delivered(from, to, message);
    if (d == Delivery::HandedOver) {
        // A program's send runs the receiver at once; the kernel's own
        // messages (interrupts, from any context) only wake it.
        if (from != kKernelThread && currentProcess()->isUser() && currentProcess()->thread == from) {
            finishWaitingReceive(*p);
            if (run == Run::Now)
                handOff(*p);
            else
                handOffOnBlock(*p);
        } else {
            wake(*p);
        }
    }
    return 0;
}

}  // namespace

MESSAGE_PATH uint32_t deliver(uint32_t to, const MessageInfo& message, uint32_t from) {
    return deliverAndRun(to, message, from, Run::Now);
}

namespace {

// The kernel's view of the program's record at address (checked writable),
// when it lies within one page of memory the kernel maps in every address
// space (the first GiB; not a device's memory such as the framebuffer): a
// message handed over is written there straight from the sender's record.
MESSAGE_PATH MessageInfo* recordInPlace(const Process& p, uint32_t address) {
    if ((address & (kPageSize - 1)) + sizeof(MessageInfo) > kPageSize) return nullptr;
    const uint32_t frame = rememberedPageEntry(p.directory, address) & ~(kPageSize - 1);
    if (frame == 0 || frame >= tarn_pc::USER_BASE) return nullptr;
    return reinterpret_cast<MessageInfo*>(frame + (address & (kPageSize - 1)));
}

}  // namespace

MESSAGE_PATH uint32_t sendFromUser(uint32_t to, uint32_t address, uint32_t from) {
    if (!userRecordValid(address, sizeof(MessageInfo), false)) return tarn_pc::SYS_ERROR_FAULT;
    // Read where it is (the sender's address space is the current one).
    return deliver(to, *reinterpret_cast<const MessageInfo*>(address), from);
}

namespace {

// receive() once the record's address has been checked writable.
MESSAGE_PATH uint32_t receiveChecked(uint32_t address, uint32_t from, uint32_t code, int32_t timeoutMs) {
    Process& p = *currentProcess();
    if (p.ownsIrqLine) irqLines().ownerReceiving(p);
    const uint64_t deadline = timeoutMs > 0 ? nowMs() + static_cast<uint32_t>(timeoutMs) : 0;
    // Where the record lies in ordinary memory, a queued message is copied
    // straight into it (its one copy out of the mailbox), else through the
    // kernel's checked copy.
    MessageInfo* record = recordInPlace(p, address);
    for (;;) {
        if (record != nullptr) {
            if (p.mailbox.take(from, code, *record)) {
                if (p.ownsIrqLine) irqLines().messageTaken(p, *record);
                return 0;
            }
        } else {
            MessageInfo m;
            if (p.mailbox.take(from, code, m)) {
                if (p.ownsIrqLine) irqLines().messageTaken(p, m);
                return copyToUser(address, &m, sizeof m) ? 0 : tarn_pc::SYS_ERROR_FAULT;
            }
        }
        if (timeoutMs == 0 || (deadline != 0 && nowMs() >= deadline)) return 1;
        p.mailbox.wait(from, code, record);
        p.waitDeadline = deadline;
        p.receiveInFrame = record != nullptr;
        blockCurrent();
        // Here only when no send finished this call for it (finishWaitingReceive).
        p.receiveInFrame = false;
        p.mailbox.stopWaiting();
        p.waitDeadline = 0;
        if (p.mailbox.takeHandedInPlace()) {
            if (p.ownsIrqLine) irqLines().messageTaken(p, *record);
            return 0;
        }
        if (p.killRequested) return 1;
    }
}

}  // namespace

MESSAGE_PATH uint32_t receive(uint32_t address, uint32_t from, uint32_t code, int32_t timeoutMs) {
    if (!userRecordValid(address, sizeof(MessageInfo), true)) return tarn_pc::SYS_ERROR_FAULT;
    return receiveChecked(address, from, code, timeoutMs);
}

MESSAGE_PATH uint32_t sendAndReceive(uint32_t requestAddress, uint32_t sendAddress, uint32_t receiveAddress,
                                     uint32_t from, uint32_t& sent) {
    // The three records tried first, then read where they are (the
    // caller's address space is the current one).
    if (!userRecordValid(requestAddress, sizeof(tarn_pc::ExchangeRequest), false) ||
        !userRecordValid(sendAddress, sizeof(MessageInfo), false) ||
        !userRecordValid(receiveAddress, sizeof(MessageInfo), true)) {
        sent = tarn_pc::SYS_ERROR_FAULT;
        return tarn_pc::SYS_ERROR_FAULT;
    }
    const tarn_pc::ExchangeRequest request = *reinterpret_cast<const tarn_pc::ExchangeRequest*>(requestAddress);
    sent = deliverAndRun(request.to, *reinterpret_cast<const MessageInfo*>(sendAddress), from, Run::OnBlock);
    if (sent != 0 && request.receiveAfterFailedSend == 0) return 1;
    const uint32_t r = receiveChecked(receiveAddress, request.from, request.code, request.timeoutMs);
    runHandOff();  // the receive did not wait: the receiver runs now, the caller stays ready
    return r;
}

}  // namespace kernel
