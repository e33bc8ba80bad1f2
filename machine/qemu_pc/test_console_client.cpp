#include "machine/qemu_pc/test_console_client.h"

namespace tarn {

TestConsoleClient::TestConsoleClient(EventLoop& loop, int fd)
    : stream_(loop, fd, [this](const std::string& line) { onLine(line); }) {}

void TestConsoleClient::ask(const std::string& command, Done done) {
    // A line break would make a second command of the rest (a program name
    // from the page, say).
    if (command.find_first_of("\r\n") != std::string::npos || command.find('\0') != std::string::npos) {
        if (done) done(TestConsoleAnswer{false, {}, "a command is one line"});
        return;
    }
    giveUpIfLate();
    queue_.push_back(Pending{command, std::move(done), 0});
    if (!inFlight_) sendNext();
}

TestConsoleAnswer TestConsoleClient::askNow(const std::string& command, int timeoutMs) {
    auto answer = std::make_shared<TestConsoleAnswer>();
    auto done = std::make_shared<bool>(false);
    answer->error = "no answer from the PC's test console in time";
    ask(command, [answer, done](const TestConsoleAnswer& a) {
        *answer = a;
        *done = true;
    });
    if (!stream_.waitUntil([done] { return *done; }, timeoutMs)) {
        // Nobody waits for it any more; a late answer is dropped.
        for (Pending& p : queue_)
            if (p.command == command) p.done = Done();
    }
    return *answer;
}

void TestConsoleClient::reset() {
    std::deque<Pending> dropped;
    dropped.swap(queue_);
    inFlight_ = false;
    lines_.clear();
    for (Pending& p : dropped)
        if (p.done) p.done(TestConsoleAnswer{false, {}, "the PC rebooted"});
}

void TestConsoleClient::giveUpIfLate() {
    // An answer that never comes (the PC reset under it) must not hold
    // back every later command.
    if (!inFlight_ || queue_.empty() || EventLoop::nowMs() - queue_.front().sentMs < 2u * kAnswerMs) return;
    Pending late = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = false;
    lines_.clear();
    if (late.done) late.done(TestConsoleAnswer{false, {}, "no answer from the PC's test console"});
}

void TestConsoleClient::sendNext() {
    if (queue_.empty()) return;
    inFlight_ = true;
    queue_.front().sentMs = EventLoop::nowMs();
    lines_.clear();
    if (!stream_.write(queue_.front().command + "\n")) {
        inFlight_ = false;
        reset();
    }
}

void TestConsoleClient::onLine(const std::string& line) {
    if (!inFlight_ || queue_.empty()) return;  // nothing asked for it
    const bool ok = line == "ok";
    if (!ok && line.rfind("error:", 0) != 0) {
        lines_.push_back(line);
        return;
    }
    TestConsoleAnswer a;
    a.ok = ok;
    a.lines.swap(lines_);
    if (!ok) a.error = line.size() > 7 ? line.substr(7) : "error";
    Pending done = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = false;
    if (done.done) done.done(a);
    sendNext();
}

}  // namespace tarn
