/*
 * Runs a small command console on COM2. Each poll moves waiting bytes into a line buffer, and at a
 * line end the text is matched against the commands, whose functions write their answer to the
 * same port before returning. The buffer and its state last between polls, so a line may arrive in
 * pieces.
 */
#include "test_console.h"

#include "platform/message_info.h"
#include "kernel_log.h"
#include "process_table.h"
#include "program_start.h"
#include "serial.h"
#include "text.h"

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
    // Slots are in no thread order, so each round picks the smallest thread above the last one
    // shown: threads 7, 3 and 5 come out as 3, 5, 7. Starting after 0 means that a process with
    // thread 0 is not listed.
    for (;;) {
        Process* next = nullptr;
        for (int i = 0; i < ProcessTable::kSlots; ++i) {
            Process& p = table.at(i);
            if (p.state == ThreadState::Free || p.thread <= after) continue;
            if (next == nullptr || p.thread < next->thread) next = &p;
        }
        if (next == nullptr) break;
        LineBuilder line;
        line.hex(next->thread).character(' ').text(next->name).character(' ').text(stateName(next->state)).character(' ');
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

void listLog() {
    const KernelLog& log = kernelLog();
    for (size_t i = 0; i < log.count(); ++i) answer(log.line(i));
    answer("ok");
}

}  // namespace

void TestConsole::poll() {
    // A bounded share per tick: the rest waits in the port for the next one.
    for (int n = 0, c = 0; n < kBytesPerPoll && (c = com2.poll()) >= 0; ++n) {
        // Either character ends a line. With CR LF the second one finds an empty line, which is
        // passed over silently.
        if (c == '\r' || c == '\n') {
            // A line that did not fit is refused whole, since running its first part could start
            // the wrong path.
            if (overlong_) {
                answer("error: line too long");
            } else if (length_ > 0) {
                // The buffer has one byte more than kLineLength, so even a full line has room for
                // its NUL.
                line_[length_] = 0;
                run();
            }
            length_ = 0;
            overlong_ = false;
            continue;
        }
        // 600 characters still fit; the 601st marks the line, and the rest is discarded up to the
        // line end.
        if (length_ == kLineLength)
            overlong_ = true;
        else
            line_[length_++] = static_cast<char>(c);
    }
}

void TestConsole::run() {
    if (textEqual(line_, "ps")) return listProcesses();
    if (textEqual(line_, "klog")) return listLog();
    // More than six characters means the path is not empty; a bare "start " falls through to the
    // error.
    if (length_ > 6 && memcmp(line_, "start ", 6) == 0) return start(line_ + 6);
    answer("error: unknown command");
}

TestConsole& testConsole() { return theConsole; }

}  // namespace kernel
