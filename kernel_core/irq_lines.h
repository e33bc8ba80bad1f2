// Interrupt lines handed to programs. Each line has at most one owner
// thread, which gets MSG_INTERRUPT (from kKernelSender, arg1 = the line).
// Lines are level-triggered: a line is masked when it fires and stays masked
// while its message waits in the owner's mailbox, or waits for room there, or
// waits for an owner at all (it is delivered when one claims the line). It
// opens again when the owner, having taken the message, next receives; a
// device that still wants service then interrupts again: one message per
// interrupt, never two for one. Lines 0 (the timer) and 2 (the cascade) are
// the kernel's. A line is freed when its owner ends.
#pragma once

#include <stdint.h>

#include "platform/message_info.h"

namespace tarn {
namespace core {

// What the line machine needs from its kernel.
class IrqHost {
public:
    virtual void maskLine(int line) = 0;
    // A device still asserting the line may call IrqLines::raised() from here.
    virtual void unmaskLine(int line) = 0;
    // Puts the interrupt message into the owner's mailbox (or hands it over);
    // false when there is no room.
    virtual bool deliverInterrupt(uint32_t owner, const MessageInfo& message) = 0;
    virtual bool threadAlive(uint32_t thread) = 0;

protected:
    ~IrqHost() = default;
};

class IrqLines {
public:
    static constexpr int kLines = 16;

    enum class Claim : uint8_t { Claimed, KernelLine, OutOfRange, Owned };
    enum class State : uint8_t {
        Idle,     // open, nothing waiting
        Pending,  // fired; its message could not be delivered yet
        Queued,   // its message waits in the owner's mailbox
        Taken,    // the owner took the message; opens at its next receive
    };

    constexpr explicit IrqLines(IrqHost& host) : host_(&host) {}

    static bool kernelLine(uint32_t irq) { return irq == 0 || irq == 2; }

    // Claimed also when the thread owns the line already.
    Claim claim(uint32_t thread, uint32_t irq);
    // From the interrupt handler (or a hosted device raising its line).
    void raised(int irq);
    // The owner entered receive: lines whose message it took open again;
    // pending lines are tried again.
    void ownerReceiving(uint32_t thread);
    // The owner took m from its mailbox: room was made.
    void messageTaken(uint32_t thread, const MessageInfo& m);
    // Frees the thread's lines (masked); an interrupt whose message was lost
    // with the mailbox waits for the next owner.
    void ownerEnded(uint32_t thread);

    uint32_t owner(int irq) const { return valid(irq) ? lines_[irq].owner : THREAD_NONE; }
    State state(int irq) const { return valid(irq) ? lines_[irq].state : State::Idle; }

private:
    struct Line {
        uint32_t owner = THREAD_NONE;
        State state = State::Idle;
    };

    static bool valid(int irq) { return irq >= 0 && irq < kLines; }
    void tryDeliver(int irq);

    IrqHost* host_;
    Line lines_[kLines] = {};
};

}  // namespace core
}  // namespace tarn
