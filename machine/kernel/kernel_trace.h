// The hosted kernel's message trace: while one runs, every message
// delivered (sender, receiver, code), program start and end, interrupt
// delivered and window present, with its time, in a bounded buffer. The
// hooks are one inline test of a flag each when no trace runs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel_core/mailbox.h"
#include "machine/trace/trace_event.h"

namespace tarn {

class KernelTrace {
public:
    // The events one trace keeps: the first ones, the rest only counted
    // (dropped). 64 bytes each (and a start's or end's text): some 16 MB
    // when full.
    static constexpr size_t kMaxEvents = 250000;

    bool running() const { return running_; }
    // Starts afresh (a trace already running is thrown away); programs are
    // the live ones, so their tracks have names.
    void start(std::vector<TraceProgram> programs);
    // Hands out what was recorded and stops; false when no trace runs.
    bool stop(TraceLog& out);

    // The hooks. A delivery passes its outcome through and is recorded
    // unless it was refused.
    core::Mailbox::Delivery delivered(core::Mailbox::Delivery d, uint32_t from, uint32_t to, uint32_t code) {
        if (running_ && d != core::Mailbox::Delivery::Full) record(TraceKind::Message, from, to, code, nullptr);
        return d;
    }
    core::Mailbox::Delivery interrupted(core::Mailbox::Delivery d, uint32_t to, uint32_t irq) {
        if (running_ && d != core::Mailbox::Delivery::Full) record(TraceKind::Interrupt, to, irq, 0, nullptr);
        return d;
    }
    void programStarted(uint32_t thread, uint32_t parent, const std::string& name) {
        if (running_) record(TraceKind::ProgramStart, thread, parent, 0, &name);
    }
    void programEnded(uint32_t thread, const std::string& status) {
        if (running_) record(TraceKind::ProgramEnd, thread, 0, 0, &status);
    }
    void presented(uint32_t owner, uint32_t window) {
        if (running_) record(TraceKind::Present, owner, window, 0, nullptr);
    }

private:
    void record(TraceKind kind, uint32_t thread, uint32_t peer, uint32_t code, const std::string* text);

    bool running_ = false;
    uint64_t startNs_ = 0;
    TraceLog log_;
};

}  // namespace tarn
