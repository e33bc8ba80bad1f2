// Interrupt lines handed to programs, on the kernel core's line machine
// (one owner, level-triggered, lines 0 and 2 the kernel's): this file gives
// it the 8259's mask bits and the threads' mailboxes. The owner gets
// MSG_INTERRUPT (arg1 = the line); the line stays masked from the interrupt
// until the owner, having taken the message, next calls receive.
#pragma once

#include <stdint.h>

#include "kernel_core/irq_lines.h"
#include "platform/message_info.h"
#include "process.h"

namespace kernel {

class IrqLines : private tarn::core::IrqHost {
public:
    static constexpr int kLines = tarn::core::IrqLines::kLines;

    constexpr IrqLines() : lines_(*this) {}

    // 0 when p now owns the line; non-zero when the line is the kernel's,
    // out of range, or another live thread owns it.
    uint32_t claim(Process& p, uint32_t irq);
    // A line for a device of the kernel's own (the mouse): never a program's.
    void reserve(uint32_t irq) { lines_.reserve(irq); }
    void raised(int irq) { lines_.raised(irq); }  // from the interrupt handler
    void ownerReceiving(Process& p) { lines_.ownerReceiving(p.thread); }
    void messageTaken(Process& p, const MessageInfo& m) { lines_.messageTaken(p.thread, m); }
    void ownerEnded(Process& p) { lines_.ownerEnded(p.thread); }

private:
    void maskLine(int line) override;
    void unmaskLine(int line) override;
    tarn::core::IrqDelivery offerInterrupt(uint32_t owner, const MessageInfo& message) override;
    bool threadAlive(uint32_t thread) override;

    tarn::core::IrqLines lines_;
};

IrqLines& irqLines();

}  // namespace kernel
