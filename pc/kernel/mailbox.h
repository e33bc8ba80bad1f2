// A thread's queue of messages, in arrival order, bounded like the hosted
// machine's. Its slots live in pages taken as the queue first grows.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"

namespace kernel {

class Mailbox {
public:
    static constexpr uint32_t kLimit = 1024;

    // false when the mailbox is full or no page could be had for it.
    bool push(const MessageInfo& message);
    // Takes the oldest message from `from` (THREAD_NONE = anyone) with `code`
    // (0 = any); the others keep their order.
    bool take(uint32_t from, uint32_t code, MessageInfo& out);
    bool full() const { return count_ >= kLimit; }
    uint32_t size() const { return count_; }
    // Drops every message and gives the pages back.
    void clear();

    static bool matches(const MessageInfo& m, uint32_t from, uint32_t code) {
        return (from == THREAD_NONE || m.from == from) && (code == 0 || m.code == code);
    }

private:
    static constexpr uint32_t kPerPage = 4096 / sizeof(MessageInfo);
    static constexpr uint32_t kPages = (kLimit + kPerPage - 1) / kPerPage;

    MessageInfo* slot(uint32_t index) const;  // index counts from the oldest

    uint32_t pages_[kPages] = {};
    uint32_t head_ = 0;   // ring position of the oldest message
    uint32_t count_ = 0;
};

}  // namespace kernel
