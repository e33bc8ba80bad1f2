/*
 * Holds messages in a ring spread over separately allocated pages, each taken when push first
 * reaches it and kept until clear. take scans from the oldest, so a selective receive costs more
 * the deeper its match lies.
 */
#include "mailbox.h"

#include "physical_memory.h"
#include "text.h"

namespace kernel {

MessageInfo* Mailbox::slot(uint32_t index) const {
    // With head_ at 1022, index 3 falls on position 1.
    const uint32_t position = (head_ + index) % kLimit;
    return reinterpret_cast<MessageInfo*>(pages_[position / kPerPage]) + position % kPerPage;
}

bool Mailbox::push(const MessageInfo& message) {
    if (full()) return false;
    const uint32_t position = (head_ + count_) % kLimit;
    uint32_t& page = pages_[position / kPerPage];
    if (page == 0) {
        page = allocatePage();
        if (page == 0) return false;
    }
    memcpy(reinterpret_cast<MessageInfo*>(page) + position % kPerPage, &message, sizeof message);
    ++count_;
    return true;
}

bool Mailbox::take(uint32_t from, uint32_t code, MessageInfo& out) {
    for (uint32_t i = 0; i < count_; ++i) {
        const MessageInfo* m = slot(i);
        if (!matches(*m, from, code)) continue;
        memcpy(&out, m, sizeof out);
        if (i == 0) {
            head_ = (head_ + 1) % kLimit;
        } else {
            // Close the gap: the later messages move up one place.
            for (uint32_t j = i; j + 1 < count_; ++j) memcpy(slot(j), slot(j + 1), sizeof(MessageInfo));
        }
        --count_;
        // Going back to position 0 reuses pages already taken instead of walking on into new ones.
        if (count_ == 0) head_ = 0;
        return true;
    }
    return false;
}

void Mailbox::clear() {
    for (uint32_t& page : pages_) {
        if (page != 0) freePage(page);
        // Zero makes the next push allocate again and keeps a second clear from freeing the page
        // twice.
        page = 0;
    }
    head_ = 0;
    count_ = 0;
}

}  // namespace kernel
