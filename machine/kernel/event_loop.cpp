#include "machine/kernel/event_loop.h"

#include "machine/kernel/host_load.h"
#include "machine/tarnapi/spin_budget.h"

#include <errno.h>
#include <sched.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace tarn {

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

uint64_t EventLoop::nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

bool EventLoop::watch(int fd, uint32_t events, Callback callback) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    const bool known = watches_.count(fd) != 0;
    if (epoll_ctl(epoll_.get(), known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) return false;
    watches_[fd] = std::make_shared<Watch>(Watch{fd, std::move(callback)});
    return true;
}

bool EventLoop::modify(int fd, uint32_t events) {
    if (!watches_.count(fd)) return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &ev) == 0;
}

void EventLoop::unwatch(int fd) {
    auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    watches_.erase(it);
}

uint64_t EventLoop::addTimer(int delayMs, TimerCallback callback) {
    const uint64_t id = nextTimer_++;
    timers_.emplace(nowMs() + static_cast<uint64_t>(delayMs < 0 ? 0 : delayMs), Timer{id, std::move(callback)});
    return id;
}

void EventLoop::cancelTimer(uint64_t id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
}

bool EventLoop::runOnce(int timeoutMs) { return runEvents(timeoutMs, false); }

bool EventLoop::runEvents(int timeoutMs, bool asleep) {
    int wait = timeoutMs;
    if (!timers_.empty()) {
        const uint64_t now = nowMs();
        const uint64_t first = timers_.begin()->first;
        const int untilTimer = first <= now ? 0 : static_cast<int>(first - now);
        if (wait < 0 || untilTimer < wait) wait = untilTimer;
    }
    epoll_event events[64];
    const int n = epoll_wait(epoll_.get(), events, 64, wait);
    // Awake before the first callback: a program woken by one of them finds
    // the kernel looking and needs no wake-up packet for its next request.
    if (asleep && asleep_) asleep_(false);
    bool ran = false;
    for (int i = 0; i < n; ++i) {
        auto it = watches_.find(events[i].data.fd);
        if (it == watches_.end()) continue;
        std::shared_ptr<Watch> w = it->second;  // stays alive if the callback unwatches
        w->callback(events[i].events);
        ran = true;
    }
    // A program a callback woke onto this CPU has most likely run already
    // and left its next request (a key's interrupt, then its port read, then
    // its key event): answered now, before the timers and the after-events
    // hook, a few times while each look finds more.
    constexpr int kLooksAfterCallbacks = 4;
    if (ran && poll_)
        for (int look = 0; look < kLooksAfterCallbacks && poll_(); ++look) {
        }
    if (!timers_.empty()) {
        const uint64_t now = nowMs();
        while (!timers_.empty() && timers_.begin()->first <= now) {
            TimerCallback cb = std::move(timers_.begin()->second.callback);
            timers_.erase(timers_.begin());
            cb();
            ran = true;
        }
    }
    if (ran && afterEvents_) afterEvents_();
    return ran;
}

void EventLoop::run() {
    // Right after work, more work tends to follow soon: the other half of a
    // message exchange, or the request of a program just woken, which on a
    // virtual machine comes a wake-up (50-200 us) later. Look again for a
    // while before sleeping, since waking the kernel's sleeping CPU costs as
    // much again. The look yields its core at every turn, so a program woken
    // onto it runs at once instead of waiting behind the kernel. On one core
    // that is the fast road of an exchange: the kernel hands the core to the
    // receiver it woke, gets it back when that one sleeps, and the program's
    // next request needs no wake-up packet. The look there is short: a
    // program that computes gets the core at a yield for its whole turn, and
    // the kernel then sleeps instead of looking on. On a crowded host (more
    // runnable tasks than CPUs) the kernel does not look at all: its yields
    // would only hand the CPU to spinning programs. An idle machine sleeps
    // in epoll_wait.
    constexpr uint64_t kLookAgainNs = 300000, kOneCoreLookNs = 50000, kQuietBeforeLoadNs = 100000;
    // While the channels keep it busy, descriptors and timers are looked at
    // this often (each look is a system call; the channels need none).
    constexpr uint64_t kEventsEveryNs = 20000;
    const uint64_t look = SpinBudget::usableCores() > 1 ? kLookAgainNs : kOneCoreLookNs;
    auto poll = [this] {
        if (!poll_ || !poll_()) return false;
        if (afterEvents_) afterEvents_();
        return true;
    };
    uint64_t lastWork = SpinBudget::nowNs();
    uint64_t lastEvents = 0;
    while (!stopped_) {
        // The channels first: a program woken a moment ago has most likely
        // put its next request there, and an epoll_wait before it would
        // only delay the answer by a system call.
        bool work = poll();
        const uint64_t now = SpinBudget::nowNs();
        if (now - lastEvents >= kEventsEveryNs) {
            work = runOnce(0) || work;
            lastEvents = now;
        }
        if (work) {
            lastWork = now;
            continue;
        }
        // The host's load is read again where no answer can wait for it:
        // a while into a look, or before sleeping.
        const uint64_t quiet = now - lastWork;
        if (quiet < look && !HostLoad::crowded()) {
            if (quiet > kQuietBeforeLoadNs) HostLoad::refresh();
            sched_yield();
            continue;
        }
        HostLoad::refresh();
        if (asleep_) asleep_(true);
        if (poll()) {
            if (asleep_) asleep_(false);
        } else {
            runEvents(-1, true);
        }
        lastWork = lastEvents = SpinBudget::nowNs();
    }
}

}  // namespace tarn
