// A PC device model reached through I/O ports, and the interrupt line a
// device raises. The kernel's port bus routes each access to the device that
// claims the port.
#pragma once

#include <stdint.h>

namespace tarn {

class InterruptLine {
public:
    virtual ~InterruptLine() {}
    // Raises interrupt irq once; the kernel sends MSG_INTERRUPT to the
    // thread that asked for that line.
    virtual void raise(int irq) = 0;
};

class PortDevice {
public:
    virtual ~PortDevice() {}
    virtual bool claims(uint16_t port) const = 0;
    // width is 8, 16 or 32; the value is cut to it by the bus.
    virtual uint32_t read(uint16_t port, int width) = 0;
    virtual void write(uint16_t port, int width, uint32_t value) = 0;
};

}  // namespace tarn
