// The lines that arrive on a few byte streams (a machine's serial ports),
// read on a thread of their own so that the machine never waits for the
// test. Carriage returns are dropped; a line ends at '\n'.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarntest {

class SerialLines {
public:
    // Takes ownership of the connected descriptors, one per port.
    explicit SerialLines(const std::vector<int>& fds);
    ~SerialLines();
    SerialLines(const SerialLines&) = delete;
    SerialLines& operator=(const SerialLines&) = delete;

    std::vector<std::string> lines(size_t port) const;
    size_t lineCount(size_t port) const;

    // Waits until a line of the port at index `from` or later matches; its
    // index, or -1 when the time (a monotonicMs() deadline) runs out or the
    // port closes first.
    long waitFor(size_t port, size_t from, const std::function<bool(const std::string&)>& match,
                 long long deadlineMs) const;

    bool write(size_t port, const std::string& text);

private:
    struct Port {
        int fd = -1;
        bool open = true;
        std::string partial;
        std::vector<std::string> lines;
    };

    void run();
    void take(Port& port, const char* bytes, size_t count);

    std::vector<Port> ports_;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread reader_;
};

}  // namespace tarntest
