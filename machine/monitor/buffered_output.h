// A monitor answer stream to a descriptor that may be slow to read: what
// the descriptor cannot take at once waits here, in order, and goes out when
// there is room. Nothing is cut short: past the byte limit the owner decides
// (disconnect the client, or wait for the reader).
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

#include "machine/monitor/monitor_commands.h"

namespace tarn {

class BufferedOutput : public MonitorOutput {
public:
    static constexpr size_t kDefaultLimit = 16u << 20;

    // fd stays the caller's. wantWrite(true) asks to be told when fd has room
    // (call flush() then), wantWrite(false) says that nothing waits any more;
    // overLimit() runs once when more than limit bytes wait.
    BufferedOutput(int fd, size_t limit, std::function<void(bool)> wantWrite, std::function<void()> overLimit);

    void write(const std::string& text) override;
    // fd has room: sends what waits.
    void flush();
    // Sends what waits, waiting for room at most timeoutMs (-1: no limit).
    // true when nothing waits any more.
    bool drain(int timeoutMs);
    // Drops what waits; later writes are dropped too (the reader is gone).
    void close();

    bool closed() const { return fd_ < 0; }
    size_t pending() const { return buffer_.size() - sent_; }
    // Since when (monotonic ms) the reader has taken nothing while answers
    // wait: the last time bytes went out, or began to wait. 0 when nothing waits.
    long long stuckSinceMs() const { return pending() > 0 ? progressMs_ : 0; }

private:
    // Writes as much as fd takes now; false when the reader is gone.
    bool writeSome();
    void setWaiting(bool waiting);

    int fd_;
    bool socket_;
    size_t limit_;
    std::function<void(bool)> wantWrite_;
    std::function<void()> overLimit_;
    std::string buffer_;
    size_t sent_ = 0;  // bytes at the front of buffer_ already written
    bool waiting_ = false;
    long long progressMs_ = 0;
    bool overLimitReported_ = false;
};

}  // namespace tarn
