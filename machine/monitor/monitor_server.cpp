#include "machine/monitor/monitor_server.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

namespace tarn {

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr char kPrompt[] = "(tarn) ";

}  // namespace

// Answers on the terminal, printed above the line being typed.
class MonitorServer::TerminalOutput : public MonitorOutput {
public:
    explicit TerminalOutput(TerminalEditor& editor) : editor_(editor) {}
    void write(const std::string& text) override { editor_.print(1, text); }

private:
    TerminalEditor& editor_;
};

MonitorServer::MonitorServer(EventLoop& loop, MonitorCommands& commands, std::function<void()> quit)
    : loop_(loop), commands_(commands), quit_(std::move(quit)) {}

MonitorServer::~MonitorServer() {
    editor_.stop();
    closeClient();
    if (listenFd_ >= 0) {
        loop_.unwatch(listenFd_);
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (stdio_) loop_.unwatch(0);
    if (watchingStdout_) loop_.unwatch(1);
}

void MonitorServer::log(const std::string& text) {
    if (log_)
        log_(text);
    else
        fprintf(stderr, "tarn-machine: %s\n", text.c_str());
}

bool MonitorServer::start(const std::string& spec, const std::string& scriptPath, std::string& error) {
    stdoutBuffered_ = std::make_shared<BufferedOutput>(
        1, kClientLimit,
        [this](bool want) {
            // A slow reader of standard output holds the monitor back rather
            // than losing answers; a file (no epoll) is written at once.
            if (want && !watchingStdout_) {
                watchingStdout_ = loop_.watch(1, EPOLLOUT, [this](uint32_t) { stdoutBuffered_->flush(); });
                if (!watchingStdout_) stdoutBuffered_->drain(-1);
            } else if (!want && watchingStdout_) {
                loop_.unwatch(1);
                watchingStdout_ = false;
            }
        },
        [this] { stdoutBuffered_->drain(-1); });
    stdoutOut_ = stdoutBuffered_;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        if (!in) {
            error = "cannot read the script " + scriptPath;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            queueLine(line, stdoutOut_, true);
        }
    }
    if (spec == "stdio") {
        startStdio();
    } else {
        socketPath_ = spec.substr(5);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (socketPath_.size() >= sizeof addr.sun_path) {
            error = "the monitor socket path is too long";
            return false;
        }
        memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        struct stat st;
        if (lstat(socketPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath_.c_str());
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listenFd_, 4) != 0) {
            error = "cannot listen on " + socketPath_ + ": " + strerror(errno);
            return false;
        }
        loop_.watch(listenFd_, EPOLLIN, [this](uint32_t) { onListen(); });
    }
    running_ = true;
    pump();
    return true;
}

void MonitorServer::startStdio() {
    stdio_ = true;
    // A person at a terminal gets a prompt, line editing and history.
    auto onLine = [this](const std::string& line) {
        queueLine(line, stdoutOut_, false);
        pump();
    };
    editor_.setCompleter([this](const std::string& before) { return commands_.completions(before); });
    if (editor_.start(kPrompt, onLine, [this] { stdinEnded(); })) {
        stdoutOut_ = std::make_shared<TerminalOutput>(editor_);
        for (Line& l : lines_) l.out = stdoutOut_;
        loop_.watch(0, EPOLLIN, [this](uint32_t) { editor_.onReadable(); });
        return;
    }
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (!loop_.watch(0, EPOLLIN, [this](uint32_t) { onStdin(); })) {
        // Not pollable (a regular file): read it all now.
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(0, buffer, sizeof buffer)) > 0) stdinBuffer_.append(buffer, static_cast<size_t>(n));
        if (!stdinBuffer_.empty() && stdinBuffer_.back() != '\n') stdinBuffer_ += '\n';
        takeLines(stdinBuffer_, stdoutOut_);
        stdio_ = false;
        stdinEnded_ = true;
    }
}

void MonitorServer::printConsoleLine(const std::string& tagged) { editor_.print(2, tagged + "\n"); }

void MonitorServer::queueLine(std::string text, const std::shared_ptr<MonitorOutput>& out, bool fromScript) {
    if (text.find_first_not_of(" \t") == std::string::npos || MonitorCommands::isComment(text)) return;
    if (out == clientOut_ && clientOut_) ++clientLines_;
    lines_.push_back(Line{std::move(text), out, fromScript});
}

void MonitorServer::takeLines(std::string& buffer, const std::shared_ptr<MonitorOutput>& out) {
    size_t start = 0, end;
    while ((end = buffer.find('\n', start)) != std::string::npos) {
        std::string line = buffer.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        queueLine(std::move(line), out, false);
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxLine) {
        buffer.clear();
        out->error("line too long");
    }
}

void MonitorServer::onStdin() {
    char buffer[4096];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n > 0) {
        stdinBuffer_.append(buffer, static_cast<size_t>(n));
        takeLines(stdinBuffer_, stdoutOut_);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (!stdinBuffer_.empty()) {
            stdinBuffer_ += '\n';
            takeLines(stdinBuffer_, stdoutOut_);
        }
        stdinEnded();
        return;
    }
    pump();
}

void MonitorServer::stdinEnded() {
    if (stdio_) loop_.unwatch(0);
    stdio_ = false;
    stdinEnded_ = true;
    pump();
}

void MonitorServer::onListen() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clientFd_ >= 0) {  // one client at a time
        const char busy[] = "error: another client is connected\n";
        (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        return;
    }
    clientFd_ = fd;
    clientBuffer_.clear();
    clientLines_ = 0;
    clientReadPaused_ = false;
    auto output = std::make_shared<BufferedOutput>(
        fd, kClientLimit, [this](bool) { watchClient(); },
        [this, fd] {
            // The client does not read its answers: end it rather than grow
            // without bound or cut answers short.
            log("monitor client disconnected: more than " + std::to_string(kClientLimit >> 20) +
                " MiB of answers left unread");
            if (clientOut_) clientOut_->close();
            loop_.addTimer(0, [this, fd] {
                if (clientFd_ == fd) closeClient();
            });
        });
    clientOut_ = output;
    loop_.watch(fd, EPOLLIN, [this](uint32_t events) { onClient(events); });
}

void MonitorServer::watchClient() {
    if (clientFd_ < 0) return;
    uint32_t events = clientReadPaused_ ? 0u : static_cast<uint32_t>(EPOLLIN);
    if (clientOut_ && clientOut_->pending() > 0) events |= EPOLLOUT;
    loop_.modify(clientFd_, events);
}

void MonitorServer::closeClient() {
    if (clientFd_ < 0) return;
    loop_.unwatch(clientFd_);
    close(clientFd_);
    clientFd_ = -1;
    std::shared_ptr<MonitorOutput> gone = clientOut_;
    if (clientOut_) clientOut_->close();
    clientOut_.reset();
    // Lines the client sent and that have not run yet go with it, except a
    // quit, which still ends the machine.
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (it->out == gone && !MonitorCommands::isQuit(it->text))
            it = lines_.erase(it);
        else
            ++it;
    }
    clientLines_ = 0;
}

void MonitorServer::onClient(uint32_t events) {
    if (events & EPOLLOUT) clientOut_->flush();
    if (clientFd_ < 0 || !(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char buffer[4096];
    const ssize_t n = read(clientFd_, buffer, sizeof buffer);
    if (n > 0) {
        clientBuffer_.append(buffer, static_cast<size_t>(n));
        takeLines(clientBuffer_, clientOut_);
        if (clientLines_ > kMaxQueuedLines) {
            clientReadPaused_ = true;
            watchClient();
        }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeClient();
    }
    pump();
}

void MonitorServer::afterEvents() {
    if (!waiter_) return;
    const bool done = waiter_->done();
    const bool late = !done && EventLoop::nowMs() >= waiter_->deadlineMs;
    if (!done && !late) return;
    finishWaiter(late);
    pump();
}

void MonitorServer::finishWaiter(bool timedOut) {
    if (waiterTimer_) loop_.cancelTimer(waiterTimer_);
    waiterTimer_ = 0;
    auto waiter = std::move(waiter_);
    Line line = std::move(waiterLine_);
    waiterLine_ = Line{};
    waiter->finish(*line.out, timedOut);
    if (line.fromScript && line.out->errors() != waiterErrors_) scriptFailed_ = true;
}

void MonitorServer::pump() {
    if (!running_) return;
    while (!waiter_ && !lines_.empty() && !loop_.stopped()) {
        Line line = std::move(lines_.front());
        lines_.pop_front();
        if (line.out == clientOut_ && clientOut_ && clientLines_ > 0) --clientLines_;
        const uint64_t errorsBefore = line.out->errors();
        if (line.fromScript && echoScript_) line.out->line("> " + line.text);
        auto waiter = commands_.run(line.text, *line.out);
        if (waiter && waiter->done()) {
            waiter->finish(*line.out, false);
            waiter.reset();
        }
        if (!waiter) {
            if (line.fromScript && line.out->errors() != errorsBefore) scriptFailed_ = true;
            continue;
        }
        waiter_ = std::move(waiter);
        waiterLine_ = std::move(line);
        waiterErrors_ = errorsBefore;
        const uint64_t now = EventLoop::nowMs();
        const int delay = waiter_->deadlineMs > now ? static_cast<int>(waiter_->deadlineMs - now) : 0;
        waiterTimer_ = loop_.addTimer(delay, [this] { waiterTimer_ = 0; });
    }
    if (clientReadPaused_ && clientLines_ <= kMaxQueuedLines / 2) {
        clientReadPaused_ = false;
        watchClient();
    }
    if (!waiter_ && lines_.empty() && stdinEnded_ && !loop_.stopped()) quit_();
}

void MonitorServer::drainOutputs(int timeoutMs) {
    const uint64_t deadline = EventLoop::nowMs() + static_cast<uint64_t>(timeoutMs);
    auto left = [deadline] {
        const uint64_t now = EventLoop::nowMs();
        return now >= deadline ? 0 : static_cast<int>(deadline - now);
    };
    if (stdoutBuffered_) stdoutBuffered_->drain(left());
    if (clientOut_) clientOut_->drain(left());
}

}  // namespace tarn
