// Port I/O and interrupt delivery.
#pragma once

#include <stdint.h>

// Grants this process access to the I/O ports. Without it, a port access
// ends the process as a protection fault would.
int syscall_get_io();

uint8_t inp8(uint16_t port);
uint16_t inp16(uint16_t port);
uint32_t inp32(uint16_t port);
void outp8(uint16_t port, uint8_t value);
void outp16(uint16_t port, uint16_t value);
void outp32(uint16_t port, uint32_t value);

// From now on the kernel sends MSG_INTERRUPT (6) to the calling thread for
// each interrupt of this line. 0 on success.
int syscall_set_irq_receiver(int irq);
