/*
 * Drives the two 8259 controllers through their ports, keeping both mask registers as one 16-bit
 * word that each mask change edits and then writes out whole.
 */
#include "pic.h"

#include "cpu.h"

namespace kernel {

namespace {

constexpr uint16_t kMasterCommand = 0x20, kMasterData = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0, kSlaveData = 0xA1;
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kReadIsr = 0x0B;

uint16_t mask = 0xFFFF;

void writeMask() {
    outb(kMasterData, static_cast<uint8_t>(mask & 0xFF));
    outb(kSlaveData, static_cast<uint8_t>(mask >> 8));
}

}  // namespace

void initializePic() {
    outb(kMasterCommand, 0x11);  // ICW1: edge triggered, cascade, ICW4
    outb(kSlaveCommand, 0x11);
    outb(kMasterData, 32);  // ICW2: vector bases
    outb(kSlaveData, 40);
    outb(kMasterData, 0x04);  // ICW3: the slave on line 2
    outb(kSlaveData, 0x02);
    outb(kMasterData, 0x01);  // ICW4: 8086 mode
    outb(kSlaveData, 0x01);
    mask = static_cast<uint16_t>(~((1u << 0) | (1u << 2)));
    writeMask();
}

void maskIrq(int irq) {
    mask = static_cast<uint16_t>(mask | (1u << irq));
    writeMask();
}

void unmaskIrq(int irq) {
    mask = static_cast<uint16_t>(mask & ~(1u << irq));
    writeMask();
}

void endOfInterrupt(int irq) {
    // The slave's lines reach the processor through the master, so IRQ 12 needs an EOI at both,
    // IRQ 3 at the master alone.
    if (irq >= 8) outb(kSlaveCommand, kEoi);
    outb(kMasterCommand, kEoi);
}

bool irqIsReal(int irq) {
    if (irq == 7) {
        outb(kMasterCommand, kReadIsr);
        return (inb(kMasterCommand) & 0x80) != 0;
    }
    if (irq == 15) {
        outb(kSlaveCommand, kReadIsr);
        if (inb(kSlaveCommand) & 0x80) return true;
        outb(kMasterCommand, kEoi);  // the master did see the cascade line
        return false;
    }
    return true;
}

}  // namespace kernel
