// The PC kernel's message trace as its test console hands it out (the
// answer to `trace stop`, see pc/kernel/trace_dump.h), read into a TraceLog.
// The lines come from the guest: each is checked whole (its word, its
// numbers in range, a printable name), and one that is not a good trace
// line is left out (the end line's tally counts it as lost), never half
// taken.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/trace/trace_event.h"

namespace tarn {

class TraceLineReader {
public:
    // Events past this many are left out (and counted as lost).
    static constexpr size_t kMaxEvents = 1000000;
    // The longest name or status a line may carry.
    static constexpr size_t kMaxText = 64;

    // Takes one line; false when it is no good trace line (left out).
    bool take(const std::string& line);
    // The trace read; false with the reason when the end line is missing
    // or says fewer events than came.
    bool finish(TraceLog& out, std::string& error);

private:
    bool takeEvent(const std::string& word, const std::string& rest);

    TraceLog log_;
    bool ended_ = false;
    uint64_t endEvents_ = 0;
    uint64_t endDropped_ = 0;
};

}  // namespace tarn
