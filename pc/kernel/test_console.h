// The test console on COM2: one command a line, each answered by its lines
// and then "ok" or "error: REASON".
//   ps          "TID NAME STATE STATUS" for every process after a heading:
//               STATE running, blocked or ended; STATUS "-" while it runs,
//               then its exit status or the reason the kernel ended it
//   start PATH  starts a program with no parent: "started TID", or
//               "error: CODE" with the launcher's result code
//   klog        the kernel log so far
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
