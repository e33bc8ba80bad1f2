// The kernel's one event loop (epoll): everything in the machine runs from
// its callbacks, on one thread, so kernel state needs no locks.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>

#include "machine/kernel/unique_fd.h"

namespace tarn {

class EventLoop {
public:
    // events: the EPOLLIN / EPOLLOUT / EPOLLHUP / EPOLLERR bits that happened.
    using Callback = std::function<void(uint32_t events)>;
    using TimerCallback = std::function<void()>;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls callback whenever fd is ready for one of events (level-triggered;
    // EPOLLIN, EPOLLOUT). Replaces an earlier watch of the same fd. The fd
    // stays owned by the caller: unwatch it before closing it.
    bool watch(int fd, uint32_t events, Callback callback);
    bool modify(int fd, uint32_t events);
    void unwatch(int fd);

    // Runs callback once after delayMs milliseconds; returns its id.
    uint64_t addTimer(int delayMs, TimerCallback callback);
    void cancelTimer(uint64_t id);

    // Called after every round of callbacks (the monitor re-checks the
    // conditions it waits for there).
    void setAfterEvents(std::function<void()> hook) { afterEvents_ = std::move(hook); }

    // Work that arrives without a descriptor becoming ready (the programs'
    // shared message channels). poll handles what is there and says whether
    // there was any; asleep(true) comes before the loop sleeps in epoll_wait
    // (then poll runs once more, so nothing published in between is missed)
    // and asleep(false) as soon as it woke, before the callbacks run. poll
    // also runs right after a round's callbacks, before its timers.
    void setBusyPoll(std::function<bool()> poll, std::function<void(bool)> asleep) {
        poll_ = std::move(poll);
        asleep_ = std::move(asleep);
    }

    // Runs until stop(); blocks in epoll_wait when there is nothing to do.
    void run();
    // One round: waits at most timeoutMs (-1 = no limit) for events; true
    // when a callback or timer ran.
    bool runOnce(int timeoutMs);
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    static uint64_t nowMs();

private:
    struct Watch {
        int fd;
        Callback callback;
    };
    struct Timer {
        uint64_t id;
        TimerCallback callback;
    };

    // runOnce; asleep: the loop had said so, and is awake again as soon as
    // epoll_wait returns.
    bool runEvents(int timeoutMs, bool asleep);

    UniqueFd epoll_;
    bool stopped_ = false;
    std::map<int, std::shared_ptr<Watch>> watches_;
    std::multimap<uint64_t, Timer> timers_;  // by deadline
    uint64_t nextTimer_ = 1;
    std::function<void()> afterEvents_;
    std::function<bool()> poll_;
    std::function<void(bool)> asleep_;
};

}  // namespace tarn
