// A thread's mailbox: messages in arrival order, at most kLimit of them,
// taken selectively by sender and code, and handed straight to a receive
// that waits for them.
//
// The kernel owns the thread's blocking and waking; the mailbox holds the
// rules. A receive that finds nothing calls wait() with its filter and
// blocks; a send then goes through deliver(), which hands a matching message
// over (the kernel wakes the receiver) instead of queueing it. A message
// handed over does not count against the bound.
//
// Where the queued messages live is the kernel's choice: a derived class
// gives slot() (a fixed array, or pages taken as the queue first grows).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/message_info.h"

namespace tarn {
namespace core {

// The sender the kernel stamps on its own messages (interrupts, window events).
constexpr uint32_t kKernelSender = 0;

class Mailbox {
public:
    static constexpr uint32_t kLimit = 1024;

    enum class Delivery : uint8_t {
        Queued,      // in the mailbox
        HandedOver,  // given to the waiting receive: wake the receiver
        Full,        // refused: the mailbox holds kLimit messages (or has no memory for more)
    };

    // A message from `from` (THREAD_NONE = anyone) with `code` (0 = any).
    static bool matches(uint32_t sender, uint32_t messageCode, uint32_t from, uint32_t code) {
        return (from == THREAD_NONE || sender == from) && (code == 0 || messageCode == code);
    }
    static bool matches(const MessageInfo& m, uint32_t from, uint32_t code) {
        return matches(m.from, m.code, from, code);
    }

    // Stamps the sender, cuts the text to fit str (with its terminating
    // zero), then hands the message over or queues it.
    Delivery deliver(const MessageInfo& message, uint32_t from);
    // The message handed over, else the oldest queued match; the others keep
    // their order. Ends a wait.
    bool take(uint32_t from, uint32_t code, MessageInfo& out);

    // The receiver blocks for a message matching the filter. With into (the
    // receive's own record, where the kernel reaches it), a message handed
    // over is written there: its only copy.
    void wait(uint32_t from, uint32_t code, MessageInfo* into = nullptr);
    // It stopped waiting (woken, timed out, ended).
    void stopWaiting() { waiting_ = false; }
    // After a wait with a record: true (once) when the message was handed
    // over into it.
    bool takeHandedInPlace();
    bool waiting() const { return waiting_; }
    uint32_t waitFrom() const { return waitFrom_; }
    uint32_t waitCode() const { return waitCode_; }
    bool hasHandedOver() const { return handedOver_; }

    uint32_t size() const { return count_; }
    bool full() const { return count_ >= kLimit; }
    // Drops every message (queued and handed over), forgets the wait and
    // gives the slots' memory back.
    void clear();

protected:
    Mailbox() = default;
    ~Mailbox() = default;
    Mailbox(const Mailbox&) = default;
    Mailbox& operator=(const Mailbox&) = default;

    // The slot at ring position 0 .. kLimit-1, made ready on first use; null
    // when there is no memory for it.
    virtual MessageInfo* slot(uint32_t position) = 0;
    // Gives back what slot() took (called by clear()).
    virtual void releaseSlots() {}

private:
    MessageInfo* at(uint32_t index) { return slot((head_ + index) % kLimit); }  // index from the oldest

    uint32_t head_ = 0;  // ring position of the oldest message
    uint32_t count_ = 0;
    bool waiting_ = false;
    uint32_t waitFrom_ = THREAD_NONE;
    uint32_t waitCode_ = 0;
    bool handedOver_ = false;
    MessageInfo* into_ = nullptr;  // the waiting receive's record, or null
    bool handedInRecord_ = false;  // the message handed over is in *into_, not in handed_
    MessageInfo handed_ = {};
};

// A mailbox with its slots in the object (kLimit * 152 bytes).
class FixedMailbox : public Mailbox {
public:
    FixedMailbox() = default;

protected:
    MessageInfo* slot(uint32_t position) override { return &slots_[position]; }

private:
    MessageInfo slots_[kLimit];
};

}  // namespace core
}  // namespace tarn
