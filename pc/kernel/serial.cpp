#include "serial.h"

#include "cpu.h"

namespace kernel {

namespace {

enum : uint16_t {
    kData = 0,
    kInterruptEnable = 1,
    kFifoControl = 2,
    kLineControl = 3,
    kModemControl = 4,
    kLineStatus = 5
};
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kTransmitEmpty = 0x20;

}  // namespace

void SerialPort::initialize() const {
    outb(base_ + kInterruptEnable, 0x00);
    outb(base_ + kLineControl, 0x80);  // divisor latch
    outb(base_ + kData, 0x01);         // 115200 baud
    outb(base_ + kInterruptEnable, 0x00);
    outb(base_ + kLineControl, 0x03);  // 8 bits, no parity, one stop bit
    outb(base_ + kFifoControl, 0xC7);
    outb(base_ + kModemControl, 0x03);
}

void SerialPort::write(char c) const {
    // The port drains at its own pace; nothing is dropped.
    while (!(inb(base_ + kLineStatus) & kTransmitEmpty)) {
    }
    outb(base_ + kData, static_cast<uint8_t>(c));
}

bool SerialPort::readyToSend() const { return (inb(base_ + kLineStatus) & kTransmitEmpty) != 0; }

void SerialPort::send(char c) const { outb(base_ + kData, static_cast<uint8_t>(c)); }

void SerialPort::write(const char* text, size_t length) const {
    for (size_t i = 0; i < length; ++i) write(text[i]);
}

void SerialPort::writeLine(const char* text, size_t length) const {
    write(text, length);
    write('\n');
}

int SerialPort::poll() const {
    const uint8_t status = inb(base_ + kLineStatus);
    // A port the machine does not have reads as all ones.
    if (status == 0xFF || !(status & kDataReady)) return -1;
    return inb(base_ + kData);
}

}  // namespace kernel
