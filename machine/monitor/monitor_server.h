// Feeds the monitor's commands from their sources: a script file first, then
// standard input (a line editor on a terminal) or a Unix socket (up to
// kMaxClients clients at once, each getting the answers to its own lines).
// Commands run one after the other; a waiting command holds back the next.
// Every answer reaches its reader whole and in order, however long: what a
// client has not read yet waits in its buffer, and while more than
// kHeldBytes wait, that client's next command waits too (the others go on).
// A line over CommandLineReader::kMaxLine is one error answer, and none of
// it runs.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/monitor/buffered_output.h"
#include "machine/monitor/command_line_reader.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/monitor/terminal_editor.h"

namespace tarn {

class MonitorServer {
public:
    using Log = std::function<void(const std::string& text)>;

    MonitorServer(EventLoop& loop, MonitorCommands& commands, std::function<void()> quit);
    ~MonitorServer();
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Where the monitor's own notices go (a client disconnected, and why).
    void setLog(Log log) { log_ = std::move(log); }
    // A script's commands are written out before their answers ("> LINE"),
    // so that each ok or error can be told apart; off with --quiet.
    void setEchoScript(bool echo) { echoScript_ = echo; }
    // spec: "stdio" or "unix:PATH". Call once boot has finished.
    bool start(const std::string& spec, const std::string& scriptPath, std::string& error);
    // Re-checks a waiting command; the event loop calls it after every round.
    void afterEvents();
    // A console line for the terminal (standard error), printed above the
    // line being typed when there is one.
    void printConsoleLine(const std::string& tagged);
    // A command of the script failed or its wait-output timed out.
    bool scriptFailed() const { return scriptFailed_; }
    // Sends what the readers have not taken yet, waiting at most timeoutMs
    // for them (before the machine ends).
    void drainOutputs(int timeoutMs);

    // Bytes of answers standard output may hold before the monitor waits
    // for its reader.
    static constexpr size_t kStdoutLimit = BufferedOutput::kDefaultLimit;
    // Socket clients at once; one more is told so and closed.
    static constexpr size_t kMaxClients = 16;
    // A socket client with more than this much of its answers unread gets
    // its next command run only once it has read them.
    static constexpr size_t kHeldBytes = 1u << 20;
    // A socket client that takes nothing of its waiting answers for this
    // long is disconnected, with the reason in the log.
    static constexpr int kStuckClientMs = 30000;
    // Lines a client may queue behind a waiting command before the monitor
    // stops reading from it for a while.
    static constexpr size_t kMaxQueuedLines = 10000;

private:
    class TerminalOutput;

    struct Client {
        int fd = -1;
        CommandLineReader reader;
        std::shared_ptr<BufferedOutput> out;
        size_t queuedLines = 0;
        bool readPaused = false;
        bool okDue = false;  // a key's "ok", sent after the round that took it
        bool held() const { return out->pending() > kHeldBytes; }
    };

    struct Line {
        std::string text;
        std::shared_ptr<MonitorOutput> out;
        bool fromScript = false;
        std::string refusal;       // not a command: this error is its answer
        Client* client = nullptr;  // the socket client it came from
    };

    void startStdio();
    void onStdin();
    void onListen();
    void onClient(int fd, uint32_t events);
    bool takeScancodeLine(Client& c, const char* data, size_t size);
    void sendDueAnswer(Client& c);
    void watchClient(Client& c);
    void closeClient(int fd);
    void checkStuckClients();
    void queueLine(std::string text, const std::shared_ptr<MonitorOutput>& out, bool fromScript,
                   Client* client = nullptr);
    void queuePieces(std::vector<CommandLineReader::Piece>& pieces, const std::shared_ptr<MonitorOutput>& out,
                     Client* client);
    void stdinEnded();
    void pump();
    void finishWaiter(bool timedOut);
    void log(const std::string& text);

    EventLoop& loop_;
    MonitorCommands& commands_;
    std::function<void()> quit_;
    Log log_;

    std::deque<Line> lines_;
    std::unique_ptr<MonitorWaiter> waiter_;
    Line waiterLine_;
    uint64_t waiterErrors_ = 0;
    uint64_t waiterTimer_ = 0;
    bool scriptFailed_ = false;
    bool echoScript_ = true;

    bool stdio_ = false;
    bool stdinEnded_ = false;
    CommandLineReader stdinReader_;
    std::shared_ptr<MonitorOutput> stdoutOut_;
    std::shared_ptr<BufferedOutput> stdoutBuffered_;  // when stdout is no terminal
    bool watchingStdout_ = false;
    TerminalEditor editor_;

    std::string socketPath_;
    int listenFd_ = -1;
    std::map<int, std::unique_ptr<Client>> clients_;
    size_t dueAnswers_ = 0;  // clients with okDue set
    uint64_t stuckTimer_ = 0;
    bool running_ = false;
};

}  // namespace tarn
