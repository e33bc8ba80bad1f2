// Port I/O as the processor's own in and out instructions (the kernel lets
// them through once the program has called syscall_get_io), and interrupt
// delivery.
#include "pc/runtime/system_call.h"
#include "platform/ports.h"

int syscall_get_io() { return static_cast<int>(tarn_pc::systemCall(tarn_pc::SYS_GET_IO)); }

uint8_t inp8(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

uint16_t inp16(uint16_t port) {
    uint16_t value;
    __asm__ volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

uint32_t inp32(uint16_t port) {
    uint32_t value;
    __asm__ volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outp8(uint16_t port, uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
void outp16(uint16_t port, uint16_t value) { __asm__ volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }
void outp32(uint16_t port, uint32_t value) { __asm__ volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }

int syscall_set_irq_receiver(int irq) {
    return static_cast<int>(tarn_pc::systemCall(tarn_pc::SYS_SET_IRQ_RECEIVER, static_cast<uint32_t>(irq)));
}
