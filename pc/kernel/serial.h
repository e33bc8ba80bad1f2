// The two 16550 serial ports: COM1 carries the console, COM2 the test console.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kernel {

class SerialPort {
public:
    explicit constexpr SerialPort(uint16_t base) : base_(base) {}

    void initialize() const;  // 115200 baud, 8N1, FIFOs on
    void write(char c) const;
    void write(const char* text, size_t length) const;
    void writeLine(const char* text, size_t length) const;  // then '\n'
    // Without waiting: whether the transmitter is empty, when its FIFO takes
    // kFifoBytes; and one byte handed to it.
    static constexpr uint32_t kFifoBytes = 16;
    bool readyToSend() const;
    void send(char c) const;
    // A received byte, or -1 when none is waiting.
    int poll() const;

private:
    uint16_t base_;
};

inline constexpr SerialPort com1{0x3F8};
inline constexpr SerialPort com2{0x2F8};

}  // namespace kernel
