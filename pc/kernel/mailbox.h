// A thread's mailbox: the kernel core's rules (bound, selective take, the
// hand-over to a waiting receive) with its slots in pages taken as the queue
// first grows, so an idle thread holds none.
#pragma once

#include <stdint.h>

#include "kernel_core/mailbox.h"

namespace kernel {

class Mailbox : public tarn::core::Mailbox {
public:
    Mailbox() = default;
    Mailbox(const Mailbox&) = default;
    Mailbox& operator=(const Mailbox&) = default;

protected:
    MessageInfo* slot(uint32_t position) override;
    void releaseSlots() override;

private:
    static constexpr uint32_t kPerPage = 4096 / sizeof(MessageInfo);
    static constexpr uint32_t kPages = (kLimit + kPerPage - 1) / kPerPage;

    uint32_t pages_[kPages] = {};
};

}  // namespace kernel
