#include "kernel_core/mailbox.h"

namespace tarn {
namespace core {

namespace {

// Copies the message once, to where it stays, stamped and with its text cut.
// The cut is worked out from the message, never read back from `to`: that
// may be the receiver's own memory, which the receiver can change meanwhile.
void place(MessageInfo& to, const MessageInfo& message, uint32_t from) {
    const uint32_t length = message.length < sizeof to.str ? message.length : sizeof to.str - 1;
    to = message;
    to.from = from;
    to.length = length;
    to.str[length] = 0;
}

}  // namespace

Mailbox::Delivery Mailbox::deliver(const MessageInfo& message, uint32_t from) {
    if (waiting_ && !handedOver_ && matches(from, message.code, waitFrom_, waitCode_)) {
        handedInRecord_ = into_ != nullptr;
        place(handedInRecord_ ? *into_ : handed_, message, from);
        handedOver_ = true;
        waiting_ = false;
        return Delivery::HandedOver;
    }
    if (full()) return Delivery::Full;
    MessageInfo* s = slot((head_ + count_) % kLimit);
    if (s == nullptr) return Delivery::Full;
    place(*s, message, from);
    ++count_;
    return Delivery::Queued;
}

bool Mailbox::take(uint32_t from, uint32_t code, MessageInfo& out) {
    if (handedOver_) {
        out = handedInRecord_ ? *into_ : handed_;
        handedOver_ = false;
        stopWaiting();
        return true;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        MessageInfo* m = at(i);
        if (!matches(*m, from, code)) continue;
        out = *m;
        if (i == 0) {
            head_ = (head_ + 1) % kLimit;
        } else {
            // Close the gap: the later messages move up one place.
            for (uint32_t j = i; j + 1 < count_; ++j) *at(j) = *at(j + 1);
        }
        --count_;
        if (count_ == 0) head_ = 0;
        stopWaiting();
        return true;
    }
    return false;
}

void Mailbox::wait(uint32_t from, uint32_t code, MessageInfo* into) {
    waiting_ = true;
    waitFrom_ = from;
    waitCode_ = code;
    into_ = into;
}

bool Mailbox::takeHandedInPlace() {
    if (!handedOver_ || !handedInRecord_) return false;
    handedOver_ = false;
    stopWaiting();
    return true;
}

void Mailbox::clear() {
    releaseSlots();
    head_ = 0;
    count_ = 0;
    stopWaiting();
    handedOver_ = false;
}

}  // namespace core
}  // namespace tarn
