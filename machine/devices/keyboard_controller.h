// The PC keyboard controller: scan-code bytes wait in a bounded FIFO and are
// read one at a time from the data port; each byte raises IRQ 1 once.
//
// The interrupt for a byte is raised when that byte reaches the head of the
// FIFO (pushed into an empty FIFO, or the byte before it was read), as the
// controller raises IRQ 1 when its output buffer fills. So at most one
// keyboard interrupt waits at a time however many bytes are queued, and a
// burst of typing cannot flood the receiver's mailbox.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "machine/devices/port_device.h"

namespace tarn {

class KeyboardController : public PortDevice {
public:
    static constexpr uint16_t kDataPort = 0x60;
    static constexpr uint16_t kStatusPort = 0x64;
    static constexpr uint8_t kStatusOutputFull = 0x01;
    static constexpr int kIrq = 1;
    static constexpr size_t kCapacity = 65536;

    using Log = std::function<void(const std::string&)>;

    explicit KeyboardController(InterruptLine& irq);

    bool claims(uint16_t port) const override;
    // Data port: the head byte, or 0 when nothing waits. Status port:
    // kStatusOutputFull while a byte waits.
    uint32_t read(uint16_t port, int width) override;
    // Commands to the keyboard and the controller are accepted and ignored.
    void write(uint16_t port, int width, uint32_t value) override;

    // Queues the bytes; each raises IRQ 1 once, when it reaches the head.
    // false when some bytes were dropped because the FIFO was full; the drop
    // is counted and logged.
    bool push(const uint8_t* bytes, size_t count);
    // No byte is waiting to be read.
    bool drained() const;
    // Bytes dropped so far because the FIFO was full.
    uint64_t overflowCount() const;
    // Bytes waiting to be read.
    size_t pending() const;
    // Raises IRQ 1 again when a byte waits: for when the line gets a new
    // receiver, so that a byte whose interrupt found nobody is not stuck.
    void raisePending();
    // Where overflow reports go; standard error until one is set.
    void setLog(Log log);

private:
    InterruptLine& irq_;
    // The FIFO: a ring of kCapacity bytes, held here whole so that a key
    // on its way allocates nothing.
    uint8_t fifo_[kCapacity];
    size_t head_ = 0;   // the next byte to read
    size_t count_ = 0;  // bytes waiting
    uint64_t overflows_ = 0;
    Log log_;
};

}  // namespace tarn
