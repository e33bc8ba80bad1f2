/*
 * Brings up the mouse behind the keyboard controller and turns its byte stream into pointer
 * movements. initializeMouse() goes through polled helpers that give up after a fixed number of
 * tries, so a missing mouse makes it return false. After that each interrupt feeds one byte to the
 * shared packet reader, and a finished packet goes on to the window system.
 */
#include "ps2_mouse.h"

#include "cpu.h"
#include "pic.h"
#include "window_calls.h"

namespace kernel {

namespace {

constexpr uint16_t kData = 0x60, kStatus = 0x64, kCommand = 0x64;
constexpr uint8_t kOutputFull = 0x01, kInputFull = 0x02, kAuxiliaryData = 0x20;
constexpr uint8_t kReadConfig = 0x20, kWriteConfig = 0x60, kEnableAuxiliary = 0xA8, kToAuxiliary = 0xD4;
constexpr uint8_t kConfigAuxiliaryInterrupt = 0x02, kConfigAuxiliaryClockOff = 0x20;
constexpr uint8_t kMouseDefaults = 0xF6, kMouseEnableReporting = 0xF4, kMouseAck = 0xFA;
constexpr int kSpins = 100000;

MousePacketReader reader;

bool waitWritable() {
    for (int i = 0; i < kSpins; ++i)
        if (!(inb(kStatus) & kInputFull)) return true;
    return false;
}

bool readByte(uint8_t* value) {
    for (int i = 0; i < kSpins; ++i)
        if (inb(kStatus) & kOutputFull) {
            *value = inb(kData);
            return true;
        }
    return false;
}

bool controllerCommand(uint8_t command) {
    if (!waitWritable()) return false;
    outb(kCommand, command);
    return true;
}

// The prefix command sends only the next data byte to the mouse, so it is repeated for each
// command.
bool mouseCommand(uint8_t command) {
    if (!controllerCommand(kToAuxiliary) || !waitWritable()) return false;
    outb(kData, command);
    uint8_t answer = 0;
    return readByte(&answer) && answer == kMouseAck;
}

}  // namespace

bool MousePacketReader::add(uint8_t byte, MousePacket* packet) {
    if (count_ == 0 && !(byte & 0x08)) return false;  // not a first byte: wait for one
    bytes_[count_++] = byte;
    if (count_ < 3) return false;
    // Reset before the overflow test, so a dropped packet still leaves the next byte as a first
    // one.
    count_ = 0;
    const uint8_t flags = bytes_[0];
    if (flags & 0xC0) return false;  // an overflowed packet says nothing reliable
    // The sign bits sit in the flags byte, making each movement a 9-bit value: 0xFE with its sign
    // bit set is 254 - 256 = -2. The mouse counts up as positive, hence the negated dy.
    packet->dx = static_cast<int>(bytes_[1]) - ((flags & 0x10) ? 256 : 0);
    packet->dy = -(static_cast<int>(bytes_[2]) - ((flags & 0x20) ? 256 : 0));
    packet->buttons = flags & 0x07;
    return true;
}

bool initializeMouse() {
    // Bytes the firmware left behind go first.
    for (int i = 0; i < 16 && (inb(kStatus) & kOutputFull); ++i) inb(kData);
    if (!controllerCommand(kEnableAuxiliary) || !controllerCommand(kReadConfig)) return false;
    uint8_t config = 0;
    if (!readByte(&config)) return false;
    // Other bits keep their value, so 0x61 becomes 0x43.
    config = static_cast<uint8_t>((config | kConfigAuxiliaryInterrupt) & ~kConfigAuxiliaryClockOff);
    if (!controllerCommand(kWriteConfig) || !waitWritable()) return false;
    outb(kData, config);
    if (!mouseCommand(kMouseDefaults) || !mouseCommand(kMouseEnableReporting)) return false;
    unmaskIrq(kMouseIrq);
    return true;
}

void mouseInterrupt() {
    const uint8_t status = inb(kStatus);
    // A waiting byte without the auxiliary bit is the keyboard's; reading it here would take it
    // from keyboard_server.
    if ((status & (kOutputFull | kAuxiliaryData)) != (kOutputFull | kAuxiliaryData)) return;
    MousePacket packet;
    if (reader.add(inb(kData), &packet)) pointerMoved(packet.dx, packet.dy, packet.buttons);
}

}  // namespace kernel
