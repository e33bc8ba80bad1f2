/*
 * Reads a descriptor on the event loop and hands its lines to onLine. It owns the descriptor, and
 * fd_ is -1 once closed. Reading happens from the loop's watch or inside waitUntil(), both through
 * readAvailable().
 */
#include "machine/qemu_pc/stream_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace tarn {

StreamLines::StreamLines(EventLoop& loop, int fd, LineCallback onLine)
    : loop_(loop), fd_(fd), onLine_(std::move(onLine)) {
    // readAvailable() reads until EAGAIN; on a blocking descriptor it would hang there.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    loop_.watch(fd_, EPOLLIN, [this](uint32_t) {
        if (!readAvailable()) closeStream();
    });
}

StreamLines::~StreamLines() {
    if (fd_ >= 0) {
        loop_.unwatch(fd_);
        close(fd_);
    }
}

void StreamLines::closeStream() {
    if (fd_ < 0) return;
    loop_.unwatch(fd_);
    close(fd_);
    // Set before the callbacks below, so that a nested closeStream() returns at once.
    fd_ = -1;
    splitter_.flush(onLine_);
    if (closed_) closed_();
}

// True when all that was there has been read, false at the end of the stream or on an error; the
// caller then closes.
bool StreamLines::readAvailable() {
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            splitter_.feed(buffer, static_cast<size_t>(n), onLine_);
            if (fd_ < 0) return true;  // a line's callback closed the stream
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool StreamLines::write(const std::string& text) {
    size_t done = 0;
    while (fd_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) >= 0) continue;
        }
        closeStream();
    }
    return fd_ >= 0;
}

// Polls this descriptor alone, so the loop's other watches rest meanwhile. stop() is asked before
// fd_ is looked at: a last line that came with the close still counts.
bool StreamLines::waitUntil(const std::function<bool()>& stop, int timeoutMs) {
    const uint64_t deadline = EventLoop::nowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    while (!stop()) {
        if (fd_ < 0) return false;
        const uint64_t now = EventLoop::nowMs();
        if (now >= deadline) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(deadline - now));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && !readAvailable()) closeStream();
    }
    return true;
}

}  // namespace tarn
