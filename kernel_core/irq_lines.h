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

// What became of an interrupt message given to the owner.
enum class IrqDelivery : uint8_t {
    Refused,  // no room: the line stays pending
    Queued,   // in the owner's mailbox; messageTaken() follows when it is taken
    Taken,    // handed to the owner's waiting receive, with no messageTaken() for it
};

// What the line machine needs from its kernel.
class IrqHost {
public:
    virtual void maskLine(int line) = 0;
    // A device still asserting the line may call IrqLines::raised() from here.
    virtual void unmaskLine(int line) = 0;
    // Gives the interrupt message to the owner. messageTaken() may be called
    // from here (a receive that took it on the way). A kernel overrides this
    // one, or the plain deliverInterrupt() below, which it calls by default.
    virtual IrqDelivery offerInterrupt(uint32_t owner, const MessageInfo& message) {
        return deliverInterrupt(owner, message) ? IrqDelivery::Queued : IrqDelivery::Refused;
    }
    // The plain form: true when the message was given (queued or handed over).
    virtual bool deliverInterrupt(uint32_t, const MessageInfo&) { return false; }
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
    // The kernel keeps another line for a device of its own (the PC's
    // mouse): claims of it are refused as of 0 and 2. Call before programs run.
    void reserve(uint32_t irq) {
        if (irq < static_cast<uint32_t>(kLines)) reserved_ |= static_cast<uint16_t>(1u << irq);
    }
    bool reserved(uint32_t irq) const {
        return kernelLine(irq) || (irq < static_cast<uint32_t>(kLines) && (reserved_ >> irq) & 1u);
    }

    // Claimed also when the thread owns the line already.
    Claim claim(uint32_t thread, uint32_t irq);
    // From the interrupt handler (or a hosted device raising its line).
    void raised(int irq);
    // The device dropped its line before it was served (its data read by
    // polling, a reset): an interrupt not yet delivered is forgotten.
    void lowered(int irq);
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
    uint16_t reserved_ = 0;  // lines besides 0 and 2 the kernel keeps
    Line lines_[kLines] = {};
};

}  // namespace core
}  // namespace tarn
