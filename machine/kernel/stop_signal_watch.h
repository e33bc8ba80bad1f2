// Keeps SIGTERM, SIGINT and SIGHUP able to end the machine whatever its
// event loop is doing. A thread of its own waits for them: the first asks
// the loop for an orderly stop; when the loop has not stopped the machine
// within the grace time, or a second stop signal comes, the process ends at
// once (its programs end with it: each has the kernel as its death signal's
// parent).
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "machine/kernel/event_loop.h"

namespace tarn {

class StopSignalWatch {
public:
    static constexpr int kDefaultGraceMs = 5000;

    // Blocks the stop signals and SIGCHLD in the calling thread, so that
    // every thread made after it (and the kernel's signalfd) shares the mask.
    // Call it first in main, before any other thread exists.
    static void blockSignals();

    explicit StopSignalWatch(int graceMs = kDefaultGraceMs) : graceMs_(graceMs) {}
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // Starts the thread; stop runs on the loop's thread when a stop signal
    // came.
    bool start(EventLoop& loop, std::function<void()> stop);
    // The machine has stopped in order: the watch no longer ends it.
    void stopped() { stopped_ = true; }

private:
    void watch();

    const int graceMs_;
    int wakeFd_ = -1;  // eventfd: the thread tells the loop
    EventLoop* loop_ = nullptr;
    std::function<void()> stop_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> signal_{0};
    std::thread thread_;
};

}  // namespace tarn
