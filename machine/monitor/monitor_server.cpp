/*
 * Queues command lines from a script, standard input and socket clients in one deque and runs them
 * in turn on the event loop. start() queues the script, opens the other source and makes the first
 * pump(); after that the read callbacks add lines and pump again. pump() stops at a command that
 * leaves a waiter, and afterEvents() finishes that waiter once it is done or late, then pumps on.
 * Each line carries the output for its answer, so sources can mix in the queue. A client's lone
 * scancode line may bypass the queue when nothing is ahead of it.
 */
#include "machine/monitor/monitor_server.h"

#include "machine/monitor/scancode_line.h"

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

// Clients go through closeClient() one by one, which erases each from the map and so ends the
// loop. Their fds must leave the event loop before this object dies, because the callbacks hold
// this.
MonitorServer::~MonitorServer() {
    editor_.stop();
    while (!clients_.empty()) closeClient(clients_.begin()->first);
    if (stuckTimer_) loop_.cancelTimer(stuckTimer_);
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

// Script lines are queued before the other source is opened, so they come first. Nothing runs
// until running_ is set at the end; on false, error holds the reason and no command has run.
bool MonitorServer::start(const std::string& spec, const std::string& scriptPath, std::string& error) {
    stdoutBuffered_ = std::make_shared<BufferedOutput>(
        1, kStdoutLimit,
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
        // Drops the five characters of "unix:", so "unix:/tmp/m" gives "/tmp/m".
        socketPath_ = spec.substr(5);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path needs room for its closing zero byte, which the memcpy below takes along; a
        // path that just fills sun_path is refused too.
        if (socketPath_.size() >= sizeof addr.sun_path) {
            error = "the monitor socket path is too long";
            return false;
        }
        memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        struct stat st;
        // A socket file left by an earlier run would make bind fail with "address in use". Only a
        // socket is removed: lstat does not follow a link, so a link or a plain file of that name
        // stays and bind reports it.
        if (lstat(socketPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath_.c_str());
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listenFd_, 4) != 0) {
            error = "cannot listen on " + socketPath_ + ": " + strerror(errno);
            return false;
        }
        loop_.watch(listenFd_, EPOLLIN, [this](uint32_t) { onListen(); });
    }
    // From here pump() does its work. The first call runs the script even if no input ever
    // arrives.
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
        // Script lines were queued with the buffered output. They move to the editor's output, so
        // that their answers do not land in the middle of the line being typed.
        for (Line& l : lines_) l.out = stdoutOut_;
        loop_.watch(0, EPOLLIN, [this](uint32_t) { editor_.onReadable(); });
        return;
    }
    // With O_NONBLOCK a wake-up without data ends in EAGAIN in onStdin() instead of stopping the
    // whole event loop.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (!loop_.watch(0, EPOLLIN, [this](uint32_t) { onStdin(); })) {
        // Not pollable (a regular file): read it all now.
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        std::vector<CommandLineReader::Piece> pieces;
        while ((n = read(0, buffer, sizeof buffer)) > 0) stdinReader_.take(buffer, static_cast<size_t>(n), pieces);
        stdinReader_.finish(pieces);
        queuePieces(pieces, stdoutOut_, nullptr);
        stdio_ = false;
        // Set here rather than through stdinEnded(), as fd 0 is not watched; the pump() at the end
        // of start() runs the lines and then quits.
        stdinEnded_ = true;
    }
}

void MonitorServer::printConsoleLine(const std::string& tagged) { editor_.print(2, tagged + "\n"); }

// Blank lines and comments are dropped before they are counted, so they get no answer and take no
// place in the queue.
void MonitorServer::queueLine(std::string text, const std::shared_ptr<MonitorOutput>& out, bool fromScript,
                              Client* client) {
    if (text.find_first_not_of(" \t") == std::string::npos || MonitorCommands::isComment(text)) return;
    if (client) ++client->queuedLines;
    lines_.push_back(Line{std::move(text), out, fromScript, "", client});
}

void MonitorServer::queuePieces(std::vector<CommandLineReader::Piece>& pieces,
                                const std::shared_ptr<MonitorOutput>& out, Client* client) {
    for (CommandLineReader::Piece& piece : pieces) {
        if (piece.refusal.empty()) {
            queueLine(std::move(piece.text), out, false, client);
            continue;
        }
        // Answered in its turn, after the lines before it.
        if (client) ++client->queuedLines;
        // An empty text with a refusal set: pump() answers it with the error and never hands it to
        // the command table.
        lines_.push_back(Line{"", out, false, std::move(piece.refusal), client});
    }
    pieces.clear();
}

void MonitorServer::onStdin() {
    char buffer[4096];
    const ssize_t n = read(0, buffer, sizeof buffer);
    std::vector<CommandLineReader::Piece> pieces;
    if (n > 0) {
        stdinReader_.take(buffer, static_cast<size_t>(n), pieces);
        queuePieces(pieces, stdoutOut_, nullptr);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        stdinReader_.finish(pieces);
        queuePieces(pieces, stdoutOut_, nullptr);
        stdinEnded();
        return;
    }
    pump();
}

// The end of input does not quit at once: pump() calls quit_ only when the queue is empty and no
// command waits, so lines already read still get their answers.
void MonitorServer::stdinEnded() {
    if (stdio_) loop_.unwatch(0);
    stdio_ = false;
    stdinEnded_ = true;
    pump();
}

void MonitorServer::onListen() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clients_.size() >= kMaxClients) {
        const char busy[] = "error: too many monitor clients are connected\n";
        (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        return;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // The raw pointer stays good while the map owns the Client, since the map moves only the
    // unique_ptr. The event callback below takes the fd instead and looks it up, so it finds
    // nothing once the client is gone.
    Client* c = client.get();
    // No bound on one answer: the client's next command waits instead
    // while much of its answers is unread (see kHeldBytes).
    client->out = std::make_shared<BufferedOutput>(
        fd, SIZE_MAX, [this, c](bool) { watchClient(*c); }, nullptr);
    clients_[fd] = std::move(client);
    loop_.watch(fd, EPOLLIN, [this, fd](uint32_t events) { onClient(fd, events); });
    // One timer serves all clients, started with the first: 30000 / 6 checks every 5 seconds.
    if (!stuckTimer_) stuckTimer_ = loop_.addTimer(kStuckClientMs / 6, [this] { checkStuckClients(); });
}

void MonitorServer::checkStuckClients() {
    // The timer that led here has fired, so its id is forgotten; a new one is set below only while
    // clients remain.
    stuckTimer_ = 0;
    const long long now = static_cast<long long>(EventLoop::nowMs());
    // Collected first and closed afterwards, because closeClient() erases from the map this loop
    // walks.
    std::vector<int> stuck;
    for (auto& entry : clients_) {
        const long long since = entry.second->out->stuckSinceMs();
        // Zero means the client is not stuck. With a check every 5 s, a client goes roughly 30 to
        // 35 s after it stopped reading.
        if (since != 0 && now - since >= kStuckClientMs) stuck.push_back(entry.first);
    }
    for (const int fd : stuck) {
        log("monitor client disconnected: nothing of its answers read for " + std::to_string(kStuckClientMs / 1000) +
            " s");
        closeClient(fd);
    }
    if (!clients_.empty()) stuckTimer_ = loop_.addTimer(kStuckClientMs / 6, [this] { checkStuckClients(); });
    // A quit from a client just closed is no longer held back by that client's unread answers and
    // can run now.
    pump();
}

void MonitorServer::watchClient(Client& c) {
    // With reading paused and nothing pending the mask is 0; epoll still reports a hang-up or an
    // error then.
    uint32_t events = c.readPaused ? 0u : static_cast<uint32_t>(EPOLLIN);
    if (c.out->pending() > 0) events |= EPOLLOUT;
    loop_.modify(c.fd, events);
}

void MonitorServer::closeClient(int fd) {
    const auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    Client* gone = it->second.get();
    if (gone->okDue) --dueAnswers_;
    gone->out->close();  // its last call back to watchClient comes here, while the fd is watched
    loop_.unwatch(fd);
    close(fd);
    // Lines the client sent and that have not run yet go with it, except a
    // quit, which still ends the machine.
    for (auto line = lines_.begin(); line != lines_.end();) {
        if (line->client != gone) {
            ++line;
        } else if (MonitorCommands::isQuit(line->text)) {
            // Without a client the line is never held and touches no counter. Its shared output
            // outlives the Client.
            line->client = nullptr;
            ++line;
        } else {
            line = lines_.erase(line);
        }
    }
    // The waiting command itself goes on; only the pointer to the Client about to be freed is
    // cleared.
    if (waiterLine_.client == gone) waiterLine_.client = nullptr;
    clients_.erase(it);
}

// closeClient() frees what c refers to, so no branch uses c after calling it.
void MonitorServer::onClient(int fd, uint32_t events) {
    const auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    sendDueAnswer(c);  // before anything else of this client's
    if (events & EPOLLOUT) c.out->flush();
    if (c.out->closed()) {
        closeClient(fd);
    } else if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && takeScancodeLine(c, buffer, static_cast<size_t>(n))) {
            // A key: answered already.
        } else if (n > 0) {
            std::vector<CommandLineReader::Piece> pieces;
            c.reader.take(buffer, static_cast<size_t>(n), pieces);
            queuePieces(pieces, c.out, &c);
            // The check comes after the whole read is queued, so the count may pass the limit by
            // the lines of one buffer. pump() resumes reading at half of it.
            if (c.queuedLines > kMaxQueuedLines) {
                c.readPaused = true;
                watchClient(c);
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closeClient(fd);
        }
    }
    // A client that has read its answers may have a command waiting.
    pump();
}

// A key's line on its own, with nothing ahead of it: straight to the
// keyboard controller, the same answer as through the command table.
// Its "ok" waits for the end of the round (afterEvents): the programs the
// key woke are served first, the answer's write is not on the key's way.
bool MonitorServer::takeScancodeLine(Client& c, const char* data, size_t size) {
    // Any queued line, waiting command, unread backlog or half-received line sends this text the
    // general way, as it would otherwise overtake what came before.
    if (!lines_.empty() || waiter_ || c.held() || c.reader.midLine()) return false;
    ScancodeLine line;
    if (!parseScancodeLine(data, size, line)) return false;
    std::string error;
    // A failed push is answered at once and still counts as taken: returning true keeps the line
    // from being queued and run a second time.
    if (!commands_.machine().pushScanCodes(line.bytes, line.count, error)) {
        c.out->error(error);
    } else if (!c.okDue) {
        c.okDue = true;
        ++dueAnswers_;
    }
    return true;
}

void MonitorServer::sendDueAnswer(Client& c) {
    if (!c.okDue) return;
    c.okDue = false;
    --dueAnswers_;
    c.out->ok();
}

void MonitorServer::afterEvents() {
    // The count spares a walk over all clients in rounds where no key came.
    if (dueAnswers_ > 0)
        for (auto& entry : clients_) sendDueAnswer(*entry.second);
    if (!waiter_) return;
    const bool done = waiter_->done();
    // A command that is done when its deadline has passed counts as done, not as timed out.
    const bool late = !done && EventLoop::nowMs() >= waiter_->deadlineMs;
    if (!done && !late) return;
    finishWaiter(late);
    pump();
}

void MonitorServer::finishWaiter(bool timedOut) {
    if (waiterTimer_) loop_.cancelTimer(waiterTimer_);
    waiterTimer_ = 0;
    // Waiter and line are moved out before finish() runs, so the members are already clear for the
    // next command.
    auto waiter = std::move(waiter_);
    Line line = std::move(waiterLine_);
    waiterLine_ = Line{};
    waiter->finish(*line.out, timedOut);
    // waiterErrors_ was taken before the command ran, so an error from its start counts as well as
    // one from its finish.
    if (line.fromScript && line.out->errors() != waiterErrors_) scriptFailed_ = true;
}

void MonitorServer::pump() {
    if (!running_) return;
    while (!waiter_ && !loop_.stopped()) {
        // The first line whose client is not holding back its own.
        auto next = lines_.begin();
        while (next != lines_.end() && next->client && next->client->held()) ++next;
        if (next == lines_.end()) break;
        Line line = std::move(*next);
        lines_.erase(next);
        if (line.client && line.client->queuedLines > 0) --line.client->queuedLines;
        if (!line.refusal.empty()) {
            line.out->error(line.refusal);
            continue;
        }
        const uint64_t errorsBefore = line.out->errors();
        if (line.fromScript && echoScript_) line.out->line("> " + line.text);
        auto waiter = commands_.run(line.text, *line.out);
        // A command whose condition already holds finishes here, without a timer or another round
        // of the loop.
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
        // The timer only wakes the loop; afterEvents() then sees the deadline and ends the wait. A
        // deadline 800 ms ahead gives a delay of 800, one already past gives 0.
        waiterTimer_ = loop_.addTimer(delay, [this] { waiterTimer_ = 0; });
    }
    for (auto& entry : clients_) {
        Client& c = *entry.second;
        // Reading stops above 10000 lines and resumes at 5000, so a client near the limit does not
        // switch back and forth with each command.
        if (c.readPaused && c.queuedLines <= kMaxQueuedLines / 2) {
            c.readPaused = false;
            watchClient(c);
        }
    }
    // stdinEnded_ is set only for standard input, so a monitor on a socket keeps running with an
    // empty queue.
    if (!waiter_ && lines_.empty() && stdinEnded_ && !loop_.stopped()) quit_();
}

void MonitorServer::drainOutputs(int timeoutMs) {
    // One deadline covers all readers: of 1000 ms, if standard output takes 700, the clients share
    // the remaining 300. Once it has passed, left() gives 0.
    const uint64_t deadline = EventLoop::nowMs() + static_cast<uint64_t>(timeoutMs);
    auto left = [deadline] {
        const uint64_t now = EventLoop::nowMs();
        return now >= deadline ? 0 : static_cast<int>(deadline - now);
    };
    if (stdoutBuffered_) stdoutBuffered_->drain(left());
    for (auto& entry : clients_) {
        // A key's "ok" still due has to enter the buffer before the drain, or it would be lost at
        // the end.
        sendDueAnswer(*entry.second);
        entry.second->out->drain(left());
    }
}

}  // namespace tarn
