// How long the kernel waits before it starts again a process it keeps
// running (a boot server, tarn-display, tarn-launch) that ended: the first
// few quick ends are mended at once or after a short pause, and the pause
// doubles with each further end that comes soon after its start, up to a
// bound. An end after a steady run starts the count afresh.
#pragma once

#include <stdint.h>

namespace tarn {

class RestartBackoff {
public:
    struct Rule {
        int firstMs;        // the pause after the first end that is not free
        int maxMs;          // the longest pause
        uint64_t steadyMs;  // a process that ran this long ended "steadily"
        int freeEnds;       // quick ends in a row mended without a pause (-1: none)
    };

    constexpr explicit RestartBackoff(Rule rule) : rule_(rule) {}

    // A start that took, at nowMs.
    void started(uint64_t nowMs) { startedMs_ = nowMs; }

    // The process ended at nowMs: counts the end and gives the pause before
    // the next start. An end with no start seen (a start that failed) is quick.
    int ended(uint64_t nowMs) {
        const bool steady = startedMs_ != 0 && nowMs - startedMs_ >= rule_.steadyMs;
        startedMs_ = 0;
        quickEnds_ = steady ? 0 : quickEnds_ + 1;
        return pauseMs();
    }

    // The pause before the next start for the ends counted so far.
    int pauseMs() const { return pauseAfter(quickEnds_); }
    // The pause that one more quick end would bring.
    int nextPauseMs() const { return pauseAfter(quickEnds_ + 1); }
    int quickEnds() const { return quickEnds_; }

private:
    int pauseAfter(int quickEnds) const {
        if (quickEnds <= rule_.freeEnds) return 0;
        const int doublings = quickEnds - rule_.freeEnds - 1;
        const int64_t pause = static_cast<int64_t>(rule_.firstMs) << (doublings < 20 ? doublings : 20);
        return pause < rule_.maxMs ? static_cast<int>(pause) : rule_.maxMs;
    }

    Rule rule_;
    int quickEnds_ = 0;
    uint64_t startedMs_ = 0;
};

}  // namespace tarn
