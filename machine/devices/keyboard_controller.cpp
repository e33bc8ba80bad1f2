/*
 * Passes scan codes from push to port reads through one FIFO, raising the interrupt whenever a new
 * byte becomes the head. Both push and read keep that rule, so a change to either has to preserve
 * one interrupt per head byte.
 */
#include "machine/devices/keyboard_controller.h"

#include <stdio.h>

#include <utility>

namespace tarn {

KeyboardController::KeyboardController(InterruptLine& irq) : irq_(irq) {}

bool KeyboardController::claims(uint16_t port) const { return port == kDataPort || port == kStatusPort; }

uint32_t KeyboardController::read(uint16_t port, int) {
    if (port == kStatusPort) return fifo_.empty() ? 0 : kStatusOutputFull;
    if (port != kDataPort || fifo_.empty()) return 0;
    const uint8_t byte = fifo_.front();
    // The byte leaves the FIFO before the interrupt goes out, so a receiver reading from within
    // raise would get the next byte.
    fifo_.pop_front();
    // The next byte moves into the output buffer.
    if (!fifo_.empty()) irq_.raise(kIrq);
    return byte;
}

void KeyboardController::write(uint16_t, int, uint32_t) {}

bool KeyboardController::push(const uint8_t* bytes, size_t count) {
    size_t dropped = 0;
    for (size_t i = 0; i < count; ++i) {
        // A full FIFO keeps its older bytes and loses the new ones: with 65534 waiting, a push of
        // 5 stores 2 and drops 3.
        if (fifo_.size() >= kCapacity) {
            ++dropped;
            continue;
        }
        fifo_.push_back(bytes[i]);
        if (fifo_.size() == 1) irq_.raise(kIrq);
    }
    if (dropped == 0) return true;

    overflows_ += dropped;
    char line[160];
    snprintf(line, sizeof line, "keyboard controller: buffer full, %zu of %zu bytes dropped (%llu in all)", dropped,
             count, static_cast<unsigned long long>(overflows_));
    if (log_) {
        log_(line);
    } else {
        fprintf(stderr, "%s\n", line);
    }
    return false;
}

bool KeyboardController::drained() const { return fifo_.empty(); }

uint64_t KeyboardController::overflowCount() const { return overflows_; }

size_t KeyboardController::pending() const { return fifo_.size(); }

void KeyboardController::raisePending() {
    if (!fifo_.empty()) irq_.raise(kIrq);
}

void KeyboardController::setLog(Log log) { log_ = std::move(log); }

}  // namespace tarn
