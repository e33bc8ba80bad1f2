/*
 * Keeps the newest lines in a ring, overwriting the oldest once it is full, and passes each line
 * on to the console.
 */
#include "kernel_log.h"

#include "console_output.h"

namespace kernel {

void KernelLog::add(const char* text, size_t length) {
    // Cut to 200 characters so the terminator still fits the 201-byte row.
    if (length > kLineLength) length = kLineLength;
    size_t slot;
    if (count_ < kLines) {
        slot = (first_ + count_) % kLines;
        ++count_;
    } else {
        slot = first_;
        first_ = (first_ + 1) % kLines;
    }
    memcpy(lines_[slot], text, length);
    lines_[slot][length] = 0;
    consoleKernelLine(text, length);
}

namespace {

KernelLog theLog;

}  // namespace

KernelLog& kernelLog() { return theLog; }

}  // namespace kernel
