// Interrupt lines handed to programs. Each line has at most one owner
// thread, which gets MSG_INTERRUPT (arg1 = the line) from the kernel. The
// line is masked when it fires and stays masked while its message waits in
// the owner's mailbox (or waits for room there); it opens again when the
// owner, having taken the message, next calls receive. A device that still
// wants service then interrupts again: one message per interrupt, never two
// for one.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"
#include "process.h"

namespace kernel {

class IrqLines {
public:
    static constexpr int kLines = 16;

    // 0 when p now owns the line; non-zero when the line is the kernel's,
    // out of range, or another live thread owns it.
    uint32_t claim(Process& p, uint32_t irq);
    void raised(int irq);  // from the interrupt handler
    void ownerReceiving(Process& p);
    void messageTaken(Process& p, const MessageInfo& m);
    void ownerEnded(Process& p);

private:
    enum class State : uint8_t { Idle, Pending, Queued, Taken };
    struct Line {
        uint32_t owner = THREAD_NONE;
        State state = State::Idle;
    };

    void tryDeliver(int irq);

    Line lines_[kLines];
};

IrqLines& irqLines();

}  // namespace kernel
