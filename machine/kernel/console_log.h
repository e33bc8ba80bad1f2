// The machine's console log (every program's output, line by line, tagged
// with program name and thread) and the kernel log, kept apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "machine/link/machine_link.h"

namespace tarn {

// Cuts a byte stream into lines. Overlong lines are cut at kMaxLine.
class LineSplitter {
public:
    static constexpr size_t kMaxLine = 4096;
    // Calls emit for every complete line in the new bytes.
    void feed(const char* bytes, size_t count, const std::function<void(const std::string&)>& emit);
    // Emits what is left without a newline.
    void flush(const std::function<void(const std::string&)>& emit);

private:
    std::string pending_;
};

class ConsoleLog {
public:
    static constexpr size_t kMaxLines = 20000;

    const ConsoleLine& add(uint32_t thread, const std::string& name, const std::string& text);
    const std::deque<ConsoleLine>& lines() const { return lines_; }
    uint64_t lastSequence() const { return next_ - 1; }

private:
    std::deque<ConsoleLine> lines_;
    uint64_t next_ = 1;
};

class KernelLog {
public:
    static constexpr size_t kMaxLines = 10000;
    void add(const std::string& text);
    const std::deque<std::string>& lines() const { return lines_; }

private:
    std::deque<std::string> lines_;
};

}  // namespace tarn
