#include "pit.h"

#include "cpu.h"
#include "message_path.h"

namespace kernel {

namespace {

constexpr uint32_t kInputHz = 1193182;
MESSAGE_PATH_DATA volatile uint64_t ticks = 0;
uint64_t startStamp = 0;  // the time-stamp counter when the timer started

}  // namespace

void initializePit() {
    const uint32_t divisor = (kInputHz + kTicksPerSecond / 2) / kTicksPerSecond;
    outb(0x43, 0x34);  // channel 0, both bytes, rate generator
    outb(0x40, static_cast<uint8_t>(divisor & 0xFF));
    outb(0x40, static_cast<uint8_t>(divisor >> 8));
    startStamp = readTimeStamp();
}

MESSAGE_PATH uint64_t nowMs() { return ticks; }

uint64_t cyclesPerMs() {
    const uint64_t ms = ticks;
    return ms == 0 ? 0 : (readTimeStamp() - startStamp) / ms;
}

void countTick() { ticks = ticks + 1; }

}  // namespace kernel
