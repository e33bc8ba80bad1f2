#include "trace_ring.h"

#include "cpu.h"
#include "ipc.h"
#include "process_table.h"
#include "text.h"
#include "message_path.h"

namespace kernel {

namespace {

TraceRing theRing;

}  // namespace

void TraceRing::start() {
    count_ = 0;
    dropped_ = 0;
    programCount_ = 0;
    ProcessTable& table = processTable();
    for (int i = 0; i < ProcessTable::kSlots && programCount_ < kPrograms; ++i) {
        const Process& p = table.at(i);
        if (!p.alive()) continue;
        TraceProgram& out = programs_[programCount_++];
        out.thread = p.thread;
        copyText(out.name, sizeof out.name, p.name);
    }
    startStamp_ = readTimeStamp();
    running_ = true;
}

void TraceRing::record(TraceKind kind, uint32_t thread, uint32_t peer, uint32_t code, const char* text) {
    if (count_ == kEvents) {
        ++dropped_;
        return;
    }
    TraceRecord& r = records_[count_++];
    r.stamp = readTimeStamp();
    r.kind = kind;
    r.thread = thread;
    r.peer = peer;
    r.code = code;
    copyText(r.text, sizeof r.text, text != nullptr ? text : "");
}

// An interrupt is the kernel's message to the line's owner: it gets a record
// of its own kind, as the line and its receiver.
void TraceRing::recordDelivery(uint32_t from, uint32_t to, const MessageInfo& m) {
    if (from == kKernelThread && m.code == MSG_INTERRUPT)
        record(TraceKind::Interrupt, to, m.arg1, 0, nullptr);
    else
        record(TraceKind::Message, from, to, m.code, nullptr);
}

// As the test console's process list says it: the reason the kernel ended
// it, else its exit status.
void TraceRing::recordEnd(const Process& p) {
    LineBuilder status;
    if (p.endReason[0])
        status.text(p.endReason);
    else
        status.decimal(p.exitStatus);
    record(TraceKind::ProgramEnd, p.thread, 0, 0, status.str());
}

MESSAGE_PATH_DATA bool TraceRing::running_ = false;

MESSAGE_PATH TraceRing& traceRing() { return theRing; }

}  // namespace kernel
