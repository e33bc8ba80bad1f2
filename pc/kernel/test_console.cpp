#include "test_console.h"

#include "platform/message_info.h"
#include "ipc.h"
#include "kernel_log.h"
#include "process_table.h"
#include "program_start.h"
#include "scheduler.h"
#include "serial.h"
#include "text.h"
#include "trace_dump.h"
#include "trace_ring.h"

namespace kernel {

namespace {

TestConsole theConsole;

void answer(const char* text) { com2.writeLine(text, textLength(text)); }
void answer(const LineBuilder& line) { com2.writeLine(line.str(), line.length()); }

const char* stateName(ThreadState s) {
    switch (s) {
    case ThreadState::Ready: return "running";
    case ThreadState::Blocked: return "blocked";
    // Free slots would land here too, but listProcesses skips them beforehand.
    default: return "ended";
    }
}

void listProcesses() {
    answer("TID NAME STATE STATUS");
    ProcessTable& table = processTable();
    // In thread order, as they were started.
    uint32_t after = 0;
    for (;;) {
        Process* next = nullptr;
        for (int i = 0; i < ProcessTable::kSlots; ++i) {
            Process& p = table.at(i);
            if (p.state == ThreadState::Free || p.thread <= after) continue;
            if (next == nullptr || p.thread < next->thread) next = &p;
        }
        if (next == nullptr) break;
        LineBuilder line;
        line.hex(next->thread)
            .character(' ')
            .text(next->name)
            .character(' ')
            .text(stateName(next->state))
            .character(' ');
        // As the hosted machine shows it: the exit status, or why the kernel ended it.
        if (next->state != ThreadState::Ended)
            line.character('-');
        else if (next->endReason[0])
            line.text(next->endReason);
        else
            line.decimal(next->exitStatus);
        answer(line);
        after = next->thread;
    }
    answer("ok");
}

void start(const char* path) {
    uint32_t thread = 0;
    const int32_t r = startProgram(path, THREAD_NONE, &thread);
    // Failure ends the answer with the error line, with no "ok" after it.
    if (r != kStarted) {
        answer(LineBuilder().text("error: ").decimal(r));
        return;
    }
    answer(LineBuilder().text("started ").hex(thread));
    answer("ok");
}

// The next blank-separated word of text as a number in base (10 also takes
// a 0x prefix); false at the end, on a bad digit or past 32 bits.
bool nextNumber(const char*& text, uint32_t base, uint32_t& out) {
    while (*text == ' ') ++text;
    if (*text == 0) return false;
    if (base == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    uint64_t v = 0;
    int digits = 0;
    for (; *text != 0 && *text != ' '; ++text, ++digits) {
        const char c = *text;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        if (d >= base) return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<uint32_t>(v);
    return digits > 0;
}

bool atEnd(const char* text) {
    while (*text == ' ') ++text;
    return *text == 0;
}

// Ends a program: it ends with "killed" the next time it would return to
// its own code (a receive it waits in gives up at once).
void kill(const char* args) {
    uint32_t thread = 0;
    if (!nextNumber(args, 16, thread) || !atEnd(args)) return answer("error: usage: kill TID");
    Process* p = processTable().find(thread);
    if (p == nullptr || !p->alive() || !p->isUser()) return answer("error: no such thread");
    p->killRequested = true;
    wake(*p);
    answer("ok");
}

// A message to a thread from MONITOR.BIN's thread, as the hosted monitor sends.
void send(const char* args) {
    uint32_t values[5] = {0, 0, 0, 0, 0};
    int count = 0;
    while (count < 5 && nextNumber(args, count == 0 ? 16 : 10, values[count])) ++count;
    if (count < 2 || !atEnd(args)) return answer("error: usage: send TID CODE [A1 [A2 [A3]]]");
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = values[1];
    m.arg1 = values[2];
    m.arg2 = values[3];
    m.arg3 = values[4];
    Process* monitor = processTable().findByName("MONITOR.BIN");
    const uint32_t r = deliver(values[0], m, monitor != nullptr ? monitor->thread : 0);
    if (r == 1) return answer("error: no such thread");
    if (r != 0) return answer("error: mailbox full");
    answer("ok");
}

void trace(const char* what) {
    if (textEqual(what, "start")) {
        traceRing().start();
        return answer("ok");
    }
    if (!textEqual(what, "stop")) return answer("error: usage: trace start | trace stop");
    if (!traceRing().running()) return answer("error: no trace running");
    traceRing().stop();
    traceDump().begin();  // its last line is the "ok"
}

void listLog() {
    const KernelLog& log = kernelLog();
    for (size_t i = 0; i < log.count(); ++i) answer(log.line(i));
    answer("ok");
}

}  // namespace

void TestConsole::poll() {
    // A trace being handed out goes first; commands wait in the port.
    if (traceDump().active()) return traceDump().drain();
    // A bounded share per tick: the rest waits in the port for the next one.
    for (int n = 0, c = 0; n < kBytesPerPoll && (c = com2.poll()) >= 0; ++n) {
        if (c == '\r' || c == '\n') {
            if (overlong_) {
                answer("error: line too long");
            } else if (length_ > 0) {
                line_[length_] = 0;
                run();
            }
            length_ = 0;
            overlong_ = false;
            if (traceDump().active()) return;  // the rest after the trace
            continue;
        }
        if (length_ == kLineLength)
            overlong_ = true;
        else
            line_[length_++] = static_cast<char>(c);
    }
}

void TestConsole::run() {
    if (textEqual(line_, "ps")) return listProcesses();
    if (textEqual(line_, "klog")) return listLog();
    if (length_ > 6 && memcmp(line_, "start ", 6) == 0) return start(line_ + 6);
    if (length_ > 5 && memcmp(line_, "kill ", 5) == 0) return kill(line_ + 5);
    if (length_ > 5 && memcmp(line_, "send ", 5) == 0) return send(line_ + 5);
    if (length_ > 6 && memcmp(line_, "trace ", 6) == 0) return trace(line_ + 6);
    answer("error: unknown command");
}

TestConsole& testConsole() { return theConsole; }

}  // namespace kernel
