// The test console on COM2: one command a line, each answered by its lines
// and then "ok" or "error: REASON".
//   ps          "TID NAME STATE STATUS" for every process after a heading:
//               STATE running, blocked or ended; STATUS "-" while it runs,
//               then its exit status or the reason the kernel ended it
//   start PATH  starts a program with no parent: "started TID", or
//               "error: CODE" with the launcher's result code
//   klog        the kernel log so far
//   kill TID    ends a program (TID in hex) with "killed": "ok", or
//               "error: no such thread"
//   send TID CODE [A1 [A2 [A3]]]
//               a message from MONITOR.BIN's thread (TID in hex, the rest
//               decimal or 0x hex): "ok", "error: no such thread" or
//               "error: mailbox full"
//   trace start starts the message trace afresh (trace_ring.h): "ok"
//   trace stop  stops it and hands it out as trace_dump.h's lines, then
//               "ok"; "error: no trace running" when none runs. While
//               they drain, the console reads no further command.
#pragma once

#include <stddef.h>

namespace kernel {

class TestConsole {
public:
    static constexpr size_t kLineLength = 600;
    static constexpr int kBytesPerPoll = 64;

    // Takes what arrived on COM2; runs each whole line.
    void poll();

private:
    void run();

    char line_[kLineLength + 1] = {};
    size_t length_ = 0;
    bool overlong_ = false;
};

TestConsole& testConsole();

}  // namespace kernel
