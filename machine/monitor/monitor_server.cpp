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

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t m = ::write(fd, text.data() + done, text.size() - done);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return;
            done += static_cast<size_t>(m);
            continue;
        }
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// An answer's destination; writes to a closed client are dropped.
class MonitorServer::Output : public MonitorOutput {
public:
    explicit Output(int fd) : fd_(fd) {}
    void write(const std::string& text) override {
        if (fd_ >= 0) writeAll(fd_, text);
    }
    void close() { fd_ = -1; }

private:
    int fd_;
};

MonitorServer::MonitorServer(EventLoop& loop, MonitorCommands& commands, std::function<void()> quit)
    : loop_(loop), commands_(commands), quit_(std::move(quit)) {}

MonitorServer::~MonitorServer() {
    closeClient();
    if (listenFd_ >= 0) {
        loop_.unwatch(listenFd_);
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (stdio_) loop_.unwatch(0);
}

bool MonitorServer::start(const std::string& spec, const std::string& scriptPath, std::string& error) {
    stdoutOut_ = std::make_shared<Output>(1);
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        if (!in) {
            error = "cannot read the script " + scriptPath;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            lines_.push_back(Line{line, stdoutOut_});
        }
    }
    if (spec == "stdio") {
        stdio_ = true;
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        if (!loop_.watch(0, EPOLLIN, [this](uint32_t) { onStdin(); })) {
            // Not pollable (a regular file): read it all now.
            fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_NONBLOCK);
            char buffer[4096];
            ssize_t n;
            while ((n = read(0, buffer, sizeof buffer)) > 0) stdinBuffer_.append(buffer, static_cast<size_t>(n));
            stdinEnded_ = true;
            if (!stdinBuffer_.empty() && stdinBuffer_.back() != '\n') stdinBuffer_ += '\n';
            takeLines(stdinBuffer_, stdoutOut_);
            stdio_ = false;
        }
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

void MonitorServer::takeLines(std::string& buffer, std::shared_ptr<Output> out) {
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        lines_.push_back(Line{line, out});
    }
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
        loop_.unwatch(0);
        stdio_ = false;
        stdinEnded_ = true;
        if (!stdinBuffer_.empty()) {
            stdinBuffer_ += '\n';
            takeLines(stdinBuffer_, stdoutOut_);
        }
    }
    pump();
}

void MonitorServer::onListen() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clientFd_ >= 0) {  // one client at a time
        writeAll(fd, "error: another client is connected\n");
        close(fd);
        return;
    }
    clientFd_ = fd;
    clientBuffer_.clear();
    clientOut_ = std::make_shared<Output>(fd);
    loop_.watch(fd, EPOLLIN, [this](uint32_t) { onClient(); });
}

void MonitorServer::closeClient() {
    if (clientFd_ < 0) return;
    loop_.unwatch(clientFd_);
    close(clientFd_);
    clientFd_ = -1;
    if (clientOut_) clientOut_->close();
    // Lines the client sent and that have not run yet go with it, except a
    // quit, which still ends the machine.
    for (auto it = lines_.begin(); it != lines_.end();) {
        std::vector<std::string> words;
        std::string ignored;
        const bool isQuit = splitArguments(it->text, words, ignored) && words.size() == 1 && words[0] == "quit";
        if (it->out == clientOut_ && !isQuit)
            it = lines_.erase(it);
        else
            ++it;
    }
    clientOut_.reset();
}

void MonitorServer::onClient() {
    char buffer[4096];
    const ssize_t n = read(clientFd_, buffer, sizeof buffer);
    if (n > 0) {
        clientBuffer_.append(buffer, static_cast<size_t>(n));
        takeLines(clientBuffer_, clientOut_);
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
    if (waiterTimer_) loop_.cancelTimer(waiterTimer_);
    waiterTimer_ = 0;
    auto waiter = std::move(waiter_);
    waiter->finish(*waiterOut_, late);
    waiterOut_.reset();
    pump();
}

void MonitorServer::pump() {
    if (!running_) return;
    while (!waiter_ && !lines_.empty() && !loop_.stopped()) {
        Line line = std::move(lines_.front());
        lines_.pop_front();
        auto waiter = commands_.run(line.text, *line.out);
        if (!waiter) continue;
        if (waiter->done()) {
            waiter->finish(*line.out, false);
            continue;
        }
        waiter_ = std::move(waiter);
        waiterOut_ = line.out;
        const uint64_t now = EventLoop::nowMs();
        const int delay = waiter_->deadlineMs > now ? static_cast<int>(waiter_->deadlineMs - now) : 0;
        waiterTimer_ = loop_.addTimer(delay, [this] { waiterTimer_ = 0; });
    }
    if (!waiter_ && lines_.empty() && stdinEnded_ && !loop_.stopped()) quit_();
}

}  // namespace tarn
