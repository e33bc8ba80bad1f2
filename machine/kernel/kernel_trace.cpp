/*
 * Collects events between a start and a stop. Starting empties the log and fixes the moment times
 * are counted from, the header's hooks append while the running flag is set, and stopping moves
 * the log out to the caller. Kernel::startTrace passes in the processes that have not ended.
 */
#include "machine/kernel/kernel_trace.h"

#include <time.h>

#include <utility>

#include "machine/kernel/kernel.h"

namespace tarn {

namespace {

uint64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The buffer grows as events come, up to the bound, so a short trace costs
// little memory.
constexpr size_t kFirstReserve = 4096;

}  // namespace

void KernelTrace::start(std::vector<TraceProgram> programs) {
    log_ = TraceLog();
    log_.programs = std::move(programs);
    log_.events.reserve(kFirstReserve);
    startNs_ = monotonicNs();
    running_ = true;
}

bool KernelTrace::stop(TraceLog& out) {
    if (!running_) return false;
    running_ = false;
    out = std::move(log_);
    // A moved-from log has unspecified contents, so it is replaced by an empty one.
    log_ = TraceLog();
    return true;
}

static_assert(sizeof(TraceEvent) <= 64, "the bound's memory is worked out for 64-byte events");

void KernelTrace::record(TraceKind kind, uint32_t thread, uint32_t peer, uint32_t code, const std::string* text) {
    // The oldest events win: with 250000 stored, the next call only raises dropped and returns
    // before reading the clock.
    if (log_.events.size() >= kMaxEvents) {
        ++log_.dropped;
        return;
    }
    TraceEvent e;
    e.kind = kind;
    e.timeNs = monotonicNs() - startNs_;
    e.thread = thread;
    e.peer = peer;
    e.code = code;
    if (text != nullptr) e.text = *text;
    log_.events.push_back(std::move(e));
}

void Kernel::startTrace() {
    std::vector<TraceProgram> programs;
    for (const auto& entry : processes_) {
        const Process& p = *entry.second;
        if (!p.ended) programs.push_back({p.thread, p.name});
    }
    trace_.start(std::move(programs));
}

}  // namespace tarn
