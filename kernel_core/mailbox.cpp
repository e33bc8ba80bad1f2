#include "kernel_core/mailbox.h"

namespace tarn {
namespace core {

Mailbox::Delivery Mailbox::deliver(const MessageInfo& message, uint32_t from) {
    MessageInfo m = message;
    m.from = from;
    if (m.length >= sizeof m.str) m.length = sizeof m.str - 1;
    m.str[m.length] = 0;
    if (waiting_ && !handedOver_ && matches(m, waitFrom_, waitCode_)) {
        handed_ = m;
        handedOver_ = true;
        waiting_ = false;
        return Delivery::HandedOver;
    }
    if (full()) return Delivery::Full;
    MessageInfo* s = slot((head_ + count_) % kLimit);
    if (s == nullptr) return Delivery::Full;
    *s = m;
    ++count_;
    return Delivery::Queued;
}

bool Mailbox::take(uint32_t from, uint32_t code, MessageInfo& out) {
    if (handedOver_) {
        out = handed_;
        handedOver_ = false;
        waiting_ = false;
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
        waiting_ = false;
        return true;
    }
    return false;
}

void Mailbox::wait(uint32_t from, uint32_t code) {
    waiting_ = true;
    waitFrom_ = from;
    waitCode_ = code;
}

void Mailbox::clear() {
    releaseSlots();
    head_ = 0;
    count_ = 0;
    waiting_ = false;
    handedOver_ = false;
}

}  // namespace core
}  // namespace tarn
