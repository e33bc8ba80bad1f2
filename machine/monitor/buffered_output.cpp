/*
 * Sends text to a descriptor as far as it takes it and keeps the rest in one string, where sent_
 * marks how far that has gone out. A write goes straight to the descriptor unless earlier text
 * still waits; then it only joins the end, and the owner, asked through wantWrite_, calls flush
 * when there is room. A failed send closes the stream, which drops what waits.
 */
#include "machine/monitor/buffered_output.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tarn {

namespace {

bool isSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

long long nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

BufferedOutput::BufferedOutput(int fd, size_t limit, std::function<void(bool)> wantWrite,
                               std::function<void()> overLimit)
    : fd_(fd),
      socket_(isSocket(fd)),
      limit_(limit),
      wantWrite_(std::move(wantWrite)),
      overLimit_(std::move(overLimit)) {}

void BufferedOutput::write(const std::string& text) {
    if (closed() || text.empty()) return;
    if (pending() == 0) progressMs_ = nowMs();
    buffer_ += text;
    // While earlier text waits, new text is not tried here, so the order holds and flush sends it.
    if (!waiting_ && !writeSome()) return close();
    if (pending() == 0) {
        buffer_.clear();
        sent_ = 0;
        return;
    }
    setWaiting(true);
    if (pending() > limit_ && !overLimitReported_) {
        overLimitReported_ = true;
        if (overLimit_) overLimit_();
    }
}

void BufferedOutput::flush() {
    if (closed()) return;
    if (!writeSome()) return close();
    // Keep the buffer from growing at the front forever.
    if (sent_ > 0 && (sent_ == buffer_.size() || sent_ > (1u << 20))) {
        buffer_.erase(0, sent_);
        sent_ = 0;
    }
    // Back within the limit, a later overrun is reported again.
    if (pending() <= limit_) overLimitReported_ = false;
    if (pending() == 0) setWaiting(false);
}

bool BufferedOutput::drain(int timeoutMs) {
    const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    while (!closed() && pending() > 0) {
        int wait = -1;
        if (deadline >= 0) {
            const long long left = deadline - nowMs();
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        pollfd p = {fd_, POLLOUT, 0};
        const int n = poll(&p, 1, wait);
        // After EINTR the loop works out the time left anew, so signals do not stretch the
        // deadline.
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) flush();
    }
    return pending() == 0;
}

void BufferedOutput::close() {
    setWaiting(false);
    fd_ = -1;
    buffer_.clear();
    sent_ = 0;
}

bool BufferedOutput::writeSome() {
    while (pending() > 0) {
        const char* data = buffer_.data() + sent_;
        const size_t size = pending();
        // On a socket, MSG_NOSIGNAL turns a gone reader into an error instead of a SIGPIPE, and
        // MSG_DONTWAIT keeps a blocking descriptor from stalling the caller.
        const ssize_t n = socket_ ? ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd_, data, size);
        if (n > 0) {
            sent_ += static_cast<size_t>(n);
            progressMs_ = nowMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

void BufferedOutput::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    if (wantWrite_) wantWrite_(waiting);
}

}  // namespace tarn
