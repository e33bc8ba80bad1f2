// Hands the trace ring's last trace out on COM2 as text lines, a bounded
// share at each timer tick and never waiting for the port, so that keys,
// the timer and the programs go on while it drains. Threads are in hex as
// the process list has them, NS counts nanoseconds from the trace's start:
//   live TID NAME             a program alive when the trace started
//   msg NS FROM TO CODE       a message delivered (FROM 0: the kernel)
//   start NS TID PARENT NAME  a program started (PARENT "-" for none)
//   end NS TID STATUS         a program ended: its exit status or the reason
//   irq NS TID LINE           an interrupt handed to the line's owner
//   present NS TID WINDOW     a window of TID presented
//   trace end EVENTS DROPPED  the last line before "ok"
#pragma once

#include <stdint.h>

#include "text.h"

namespace kernel {

class TraceDump {
public:
    // A tick's share: at most this many bytes, and at most this part of a
    // millisecond (QEMU makes each byte written to the port a write of its
    // own on the host, some microseconds).
    static constexpr uint32_t kBytesPerTick = 4096;
    static constexpr uint32_t kTickShare = 4;  // a quarter

    bool active() const { return active_; }
    void begin();
    // The next share: as many bytes as the port takes, within the tick's share.
    void drain();

private:
    // Builds line number next_ (the programs, the events, the end line,
    // "ok"); false past the last.
    bool buildLine();
    uint64_t nanoseconds(uint64_t stamp) const;

    bool active_ = false;
    uint32_t next_ = 0;
    LineBuilder line_;
    size_t sent_ = 0;  // bytes of line_ (and its line break) handed to the port
    uint64_t cyclesPerMs_ = 0;
};

TraceDump& traceDump();

}  // namespace kernel
