#include "machine/devices/keyboard_controller.h"

#include <stdio.h>

#include <utility>

namespace tarn {

KeyboardController::KeyboardController(InterruptLine& irq) : irq_(irq) {}

bool KeyboardController::claims(uint16_t port) const { return port == kDataPort || port == kStatusPort; }

uint32_t KeyboardController::read(uint16_t port, int) {
    if (port == kStatusPort) return count_ == 0 ? 0 : kStatusOutputFull;
    if (port != kDataPort || count_ == 0) return 0;
    const uint8_t byte = fifo_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    // The next byte moves into the output buffer.
    if (count_ != 0) irq_.raise(kIrq);
    return byte;
}

void KeyboardController::write(uint16_t, int, uint32_t) {}

bool KeyboardController::push(const uint8_t* bytes, size_t count) {
    size_t dropped = 0;
    for (size_t i = 0; i < count; ++i) {
        if (count_ >= kCapacity) {
            ++dropped;
            continue;
        }
        fifo_[(head_ + count_) % kCapacity] = bytes[i];
        if (++count_ == 1) irq_.raise(kIrq);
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

bool KeyboardController::drained() const { return count_ == 0; }

uint64_t KeyboardController::overflowCount() const { return overflows_; }

size_t KeyboardController::pending() const { return count_; }

void KeyboardController::raisePending() {
    if (count_ != 0) irq_.raise(kIrq);
}

void KeyboardController::setLog(Log log) { log_ = std::move(log); }

}  // namespace tarn
