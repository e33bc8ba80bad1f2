// The PC kernel's test console on COM2: one command a line, answered by its
// lines and then "ok" or "error: REASON". Commands go one at a time, in the
// order they were asked; a caller may wait in place for its answer.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/qemu_pc/stream_lines.h"

namespace tarn {

struct TestConsoleAnswer {
    bool ok = false;
    std::vector<std::string> lines;  // before "ok" / the error
    std::string error;               // the reason, or why there was no answer
};

class TestConsoleClient {
public:
    using Done = std::function<void(const TestConsoleAnswer&)>;
    static constexpr int kAnswerMs = 5000;

    TestConsoleClient(EventLoop& loop, int fd);

    void ask(const std::string& command, Done done);
    // Asks and waits for the answer (at most timeoutMs).
    TestConsoleAnswer askNow(const std::string& command, int timeoutMs = kAnswerMs);
    // Forgets the commands in flight (the PC rebooted: they get no answer).
    void reset();

private:
    struct Pending {
        std::string command;
        Done done;
        uint64_t sentMs = 0;
    };

    void onLine(const std::string& line);
    void sendNext();
    void giveUpIfLate();

    StreamLines stream_;
    std::deque<Pending> queue_;  // the front one is in flight once sent
    bool inFlight_ = false;
    std::vector<std::string> lines_;
};

}  // namespace tarn
