// One end of a byte stream to QEMU (a serial port, QMP) cut into lines, on
// the event loop. Reading can also wait in place for a while, for the
// monitor's commands that need an answer before they can print theirs: the
// lines that come meanwhile go to the same callback.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "machine/kernel/console_log.h"
#include "machine/kernel/event_loop.h"

namespace tarn {

class StreamLines {
public:
    using LineCallback = std::function<void(const std::string& line)>;

    StreamLines(EventLoop& loop, int fd, LineCallback onLine);
    ~StreamLines();
    StreamLines(const StreamLines&) = delete;
    StreamLines& operator=(const StreamLines&) = delete;

    // Whole text, waiting for room when the other end is slow (QEMU takes
    // it at once); false once the stream is closed.
    bool write(const std::string& text);
    // Reads what comes within timeoutMs, at most until stop() is true;
    // false when it was not.
    bool waitUntil(const std::function<bool()>& stop, int timeoutMs);
    bool open() const { return fd_ >= 0; }
    // Called once when the other end closes the stream.
    void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }

private:
    // Takes what is there; false at the end of the stream.
    bool readAvailable();
    void closeStream();

    EventLoop& loop_;
    int fd_;
    LineCallback onLine_;
    std::function<void()> closed_;
    LineSplitter splitter_;
};

}  // namespace tarn
