// The PS/2 mouse on the i8042's auxiliary port: IRQ 12, three-byte packets
// (buttons and sign bits, X movement, Y movement). The kernel keeps it for
// itself: the pointer it moves belongs to the window system. The keyboard's
// bytes on the same controller stay for keyboard_server, which reads them
// on its own IRQ 1.
#pragma once

#include <stdint.h>

namespace kernel {

constexpr int kMouseIrq = 12;

// What one packet says.
struct MousePacket {
    int dx = 0;           // right is positive
    int dy = 0;           // down is positive (screen direction)
    uint8_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
};

// Assembles packets from the bytes of the auxiliary port, resynchronising
// on a first byte without its always-set bit 3.
class MousePacketReader {
public:
    // True when the byte completed a packet, which is then in *packet.
    bool add(uint8_t byte, MousePacket* packet);

private:
    uint8_t bytes_[3] = {};
    int count_ = 0;
};

// Turns on the auxiliary port, its interrupt and the mouse's reporting;
// false when no mouse answers (the screen then has no pointer).
bool initializeMouse();
// The IRQ 12 handler: takes the waiting auxiliary byte, if any.
void mouseInterrupt();

}  // namespace kernel
