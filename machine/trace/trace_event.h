// One record of a message trace, as both machines hand it to their front
// ends: the hosted kernel straight from its loop, the PC from its kernel's
// bounded ring read over COM2. Times count from the trace's start.
// machine/trace/trace_json.h turns a TraceLog into the trace-event JSON that
// Perfetto and chrome://tracing open.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace tarn {

enum class TraceKind : uint8_t {
    Message = 1,   // thread: sender, peer: receiver, code: the message code
    ProgramStart,  // thread: the new program, peer: its parent (0xFFFFFFFF for none), text: its name
    ProgramEnd,    // thread: the program, text: how it ended ("0", "signal 9 (Killed)", ...)
    Interrupt,     // thread: the thread it went to, peer: the IRQ line
    Present,       // thread: the window's owner, peer: the window id
};

struct TraceEvent {
    TraceKind kind = TraceKind::Message;
    uint64_t timeNs = 0;  // since the trace started
    uint32_t thread = 0;
    uint32_t peer = 0;
    uint32_t code = 0;
    std::string text;
};

struct TraceProgram {
    uint32_t thread;
    std::string name;
};

struct TraceLog {
    std::vector<TraceProgram> programs;  // every live program when the trace started
    std::vector<TraceEvent> events;      // oldest first
    uint64_t dropped = 0;                // events lost to a full buffer
};

}  // namespace tarn
