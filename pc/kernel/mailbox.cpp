/*
 * Backs the queue's slots with pages allocated on first use; slot() gives null when none is left,
 * and releaseSlots() zeroes the entries so later use allocates afresh.
 */
#include "mailbox.h"

#include "physical_memory.h"
#include "message_path.h"

namespace kernel {

MESSAGE_PATH MessageInfo* Mailbox::slot(uint32_t position) {
    uint32_t& page = pages_[position / kPerPage];
    if (page == 0) page = allocatePage();
    if (page == 0) return nullptr;
    return reinterpret_cast<MessageInfo*>(page) + position % kPerPage;
}

void Mailbox::releaseSlots() {
    for (uint32_t& page : pages_) {
        if (page != 0) freePage(page);
        page = 0;
    }
}

}  // namespace kernel
