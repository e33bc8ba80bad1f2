/*
 * Runs a thread that takes stop signals synchronously and passes the first to the event loop
 * through an eventfd, then times the shutdown against a deadline. blockSignals must come before
 * start, so that the signals stay pending for this thread. stopped_ is read once the wait has
 * ended and decides whether the process exits.
 */
#include "machine/kernel/stop_signal_watch.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace tarn {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void say(const char* text) { (void)!::write(2, text, strlen(text)); }

}  // namespace

void StopSignalWatch::blockSignals() {
    sigset_t set = stopSignals();
    sigaddset(&set, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignalWatch::~StopSignalWatch() {
    // The thread waits in sigtimedwait for the life of the process: leave it.
    if (thread_.joinable()) thread_.detach();
    if (loop_ != nullptr && wakeFd_ >= 0) loop_->unwatch(wakeFd_);
    // wakeFd_ stays open: the detached thread may still write to it.
}

bool StopSignalWatch::start(EventLoop& loop, std::function<void()> stop) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    loop_ = &loop;
    stop_ = std::move(stop);
    loop.watch(wakeFd_, EPOLLIN, [this](uint32_t) {
        // Reading resets the eventfd's counter; otherwise the descriptor would stay readable.
        uint64_t count = 0;
        (void)!::read(wakeFd_, &count, sizeof count);
        if (stop_) stop_();
    });
    thread_ = std::thread([this] { watch(); });
    return true;
}

void StopSignalWatch::watch() {
    const sigset_t set = stopSignals();
    int sig = 0;
    while (sig <= 0) sig = sigwaitinfo(&set, nullptr);
    signal_ = sig;
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // The loop has graceMs_ to stop the machine; a second signal cuts it short.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A grace of 1500 ms starting at 700000000 ns adds 1 s and 500000000 ns; the sum of 1200000000
    // ns carries into 1 s and 200000000 ns, as a timespec needs tv_nsec below one second.
    deadline.tv_sec += graceMs_ / 1000;
    deadline.tv_nsec += (graceMs_ % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int again = -1;
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Recomputed at each turn, so that an interrupted wait does not restart the grace time.
        long long leftNs = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (leftNs <= 0) break;
        const timespec left = {static_cast<time_t>(leftNs / 1000000000LL), static_cast<long>(leftNs % 1000000000LL)};
        again = sigtimedwait(&set, nullptr, &left);
        if (again > 0 || errno != EINTR) break;
    }
    if (stopped_) return;
    say(again > 0 ? "tarn-machine: a second stop signal; ending at once\n"
                  : "tarn-machine: the machine did not stop in time after a stop signal; ending at once\n");
    // Skips destructors and exit handlers, which could hang along with the loop; SIGTERM (15)
    // gives status 143.
    _exit(128 + sig);
}

}  // namespace tarn
