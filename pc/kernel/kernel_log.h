// The kernel log: the kernel's own lines and the lines programs print with
// SYS_LOG_PRINT. Every line is kept (the oldest go when the log is full) and
// shown on COM1 as "kernel: text".
#pragma once

#include <stddef.h>

#include "text.h"

namespace kernel {

class KernelLog {
public:
    static constexpr size_t kLines = 1024;
    static constexpr size_t kLineLength = 200;

    void add(const char* text, size_t length);
    void add(const LineBuilder& line) { add(line.str(), line.length()); }
    void add(const char* text) { add(text, textLength(text)); }

    size_t count() const { return count_; }
    // Line i of the lines kept, 0 the oldest.
    const char* line(size_t i) const { return lines_[(first_ + i) % kLines]; }

private:
    char lines_[kLines][kLineLength + 1] = {};
    size_t first_ = 0;
    size_t count_ = 0;
};

KernelLog& kernelLog();

}  // namespace kernel
