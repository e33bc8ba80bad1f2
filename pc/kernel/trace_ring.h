// The message trace: while one runs, the kernel keeps every message it
// delivers, program start and end, interrupt handed to a program and window
// present in a fixed ring of kEvents records, stamped with the time-stamp
// counter. A full ring keeps the first events and counts the rest. Each
// hook is one test of a flag when no trace runs. The test console hands the
// ring out as text lines (trace_dump.*).
#pragma once

#include <stdint.h>

#include "platform/message_info.h"
#include "process.h"

namespace kernel {

enum class TraceKind : uint8_t { Message = 1, ProgramStart, ProgramEnd, Interrupt, Present };

struct TraceRecord {
    static constexpr int kTextLength = 27;

    uint64_t stamp;   // time-stamp counter
    uint32_t thread;  // the sender; the program started, ended or presenting; an interrupt's receiver
    uint32_t peer;    // the receiver; the parent (THREAD_NONE for none); the IRQ line; the window id
    uint32_t code;    // a message's code
    TraceKind kind;
    char text[kTextLength];  // a start's program name, an end's status (cut to fit)
};
static_assert(sizeof(TraceRecord) == 48, "the ring's size is stated in its records");

// A program alive when the trace started, so that its track has a name.
struct TraceProgram {
    uint32_t thread;
    char name[TraceRecord::kTextLength];
};

class TraceRing {
public:
    static constexpr uint32_t kEvents = 8192;  // 48 bytes each: 384 KiB
    static constexpr int kPrograms = 48;       // one per process slot

    // One flag in the message path's data page (message_path.h): the path
    // tests it before it reaches for the ring.
    static bool running() { return running_; }
    // Starts afresh (what a trace before held is gone) and notes the live programs.
    void start();
    void stop() { running_ = false; }

    // The hooks.
    void delivered(uint32_t from, uint32_t to, const MessageInfo& m) {
        if (running_) recordDelivery(from, to, m);
    }
    void started(const Process& p) {
        if (running_) record(TraceKind::ProgramStart, p.thread, p.parent, 0, p.name);
    }
    void ended(const Process& p) {
        if (running_) recordEnd(p);
    }
    void presented(uint32_t owner, uint32_t window) {
        if (running_) record(TraceKind::Present, owner, window, 0, nullptr);
    }

    // What the last trace holds, oldest first.
    uint32_t count() const { return count_; }
    const TraceRecord& at(uint32_t i) const { return records_[i]; }
    uint64_t dropped() const { return dropped_; }
    uint64_t startStamp() const { return startStamp_; }
    int programCount() const { return programCount_; }
    const TraceProgram& program(int i) const { return programs_[i]; }

private:
    void record(TraceKind kind, uint32_t thread, uint32_t peer, uint32_t code, const char* text);
    void recordDelivery(uint32_t from, uint32_t to, const MessageInfo& m);
    void recordEnd(const Process& p);

    static bool running_;
    uint64_t startStamp_ = 0;
    uint32_t count_ = 0;
    uint64_t dropped_ = 0;
    TraceRecord records_[kEvents];
    TraceProgram programs_[kPrograms];
    int programCount_ = 0;
};

TraceRing& traceRing();

}  // namespace kernel
