/*
 * Collects text lines from several descriptors on one reader thread and lets tests look them up or
 * wait for them. run() polls the ports, take() splits what was read into lines, and changed_ wakes
 * waitFor(). mutex_ guards the lines and the open flags, while the descriptors stay the same until
 * destruction, so write() uses them without the lock. The pipe in wake_ ends the thread.
 */
#include "tests/pc/serial_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "tests/pc/qmp_client.h"

namespace tarntest {

SerialLines::SerialLines(const std::vector<int>& fds) : ports_(fds.size()) {
    for (size_t i = 0; i < fds.size(); ++i) ports_[i].fd = fds[i];
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, since run() uses ports_ and wake_ at once.
    reader_ = std::thread([this] { run(); });
}

SerialLines::~SerialLines() {
    if (wake_[1] >= 0) {
        const char stop = 0;
        ssize_t ignored = ::write(wake_[1], &stop, 1);
        (void)ignored;
    }
    // Joined before the closing below, or the reader could poll descriptors that are already
    // closed.
    reader_.join();
    for (Port& p : ports_)
        if (p.fd >= 0) close(p.fd);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

// Text without its newline stays in partial between calls: "ab\r" and then "\ncd" give the line
// "ab" and leave "cd".
void SerialLines::take(Port& port, const char* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c == '\n') {
            port.lines.push_back(port.partial);
            port.partial.clear();
        } else {
            port.partial += c;
        }
    }
    changed_.notify_all();
}

void SerialLines::run() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Port*> owners;
        for (Port& p : ports_) {
            if (!p.open) continue;
            fds.push_back({p.fd, POLLIN, 0});
            owners.push_back(&p);
        }
        // The pipe goes in last, so fds.back() is its entry and the loop below stops short of it.
        fds.push_back({wake_[0], POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds.back().revents) return;
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                take(*owners[i], buffer, static_cast<size_t>(n));
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // A closed port is left out of the next poll set, where its hang-up would wake poll()
            // again and again. The notify lets waitFor() give up before its deadline.
            owners[i]->open = false;
            changed_.notify_all();
        }
    }
}

std::vector<std::string> SerialLines::lines(size_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_.at(port).lines;
}

size_t SerialLines::lineCount(size_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_.at(port).lines.size();
}

// match runs with mutex_ held, so it must not call lines() or lineCount(), which lock it too. next
// is kept between wakeups, so no line is tested twice.
long SerialLines::waitFor(size_t port, size_t from, const std::function<bool(const std::string&)>& match,
                          long long deadlineMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    const Port& p = ports_.at(port);
    for (size_t next = from;;) {
        for (; next < p.lines.size(); ++next)
            if (match(p.lines[next])) return static_cast<long>(next);
        const long long left = deadlineMs - monotonicMs();
        // Checked after the scan, so a matching line that has already arrived counts even if the
        // time is up or the port closed.
        if (left <= 0 || !p.open) return -1;
        changed_.wait_for(lock, std::chrono::milliseconds(left));
    }
}

bool SerialLines::write(size_t port, const std::string& text) {
    const int fd = ports_.at(port).fd;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tarntest
