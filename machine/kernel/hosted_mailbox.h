// A thread's mailbox on the hosted kernel: the core's rules, with its slots
// in blocks taken as the queue first reaches them, so an idle program holds
// no room for the 1024 messages it may queue.
#pragma once

#include <memory>

#include "kernel_core/mailbox.h"

namespace tarn {

class HostedMailbox : public core::Mailbox {
public:
    HostedMailbox() = default;
    ~HostedMailbox() = default;
    HostedMailbox(const HostedMailbox&) = delete;
    HostedMailbox& operator=(const HostedMailbox&) = delete;

protected:
    MessageInfo* slot(uint32_t position) override {
        std::unique_ptr<MessageInfo[]>& block = blocks_[position / kBlockSlots];
        if (!block) block.reset(new MessageInfo[kBlockSlots]);
        return &block[position % kBlockSlots];
    }
    void releaseSlots() override {
        for (auto& block : blocks_) block.reset();
    }

private:
    static constexpr uint32_t kBlockSlots = 64;
    std::unique_ptr<MessageInfo[]> blocks_[kLimit / kBlockSlots];
};

}  // namespace tarn
