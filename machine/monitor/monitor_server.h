// Feeds the monitor's commands from their sources: a script file first, then
// standard input (a line editor on a terminal) or a Unix socket (one client
// at a time). Commands run one after the other; a waiting command holds back
// the next. Every answer reaches its reader whole and in order: what a slow
// client has not read yet waits in its buffer, and a client that lets more
// than BufferedOutput::kDefaultLimit bytes pile up is disconnected, with the
// reason in the log.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/monitor/buffered_output.h"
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

    // Bytes a client may leave unread before it is disconnected.
    static constexpr size_t kClientLimit = BufferedOutput::kDefaultLimit;
    // Lines a client may queue behind a waiting command before the monitor
    // stops reading from it for a while.
    static constexpr size_t kMaxQueuedLines = 10000;

private:
    class TerminalOutput;

    struct Line {
        std::string text;
        std::shared_ptr<MonitorOutput> out;
        bool fromScript = false;
    };

    void startStdio();
    void onStdin();
    void onListen();
    void onClient(uint32_t events);
    void watchClient();
    void closeClient();
    void queueLine(std::string text, const std::shared_ptr<MonitorOutput>& out, bool fromScript);
    void takeLines(std::string& buffer, const std::shared_ptr<MonitorOutput>& out);
    void stdinEnded();
    void pump();
    void finishWaiter(bool timedOut);
    void log(const std::string& text);

    EventLoop& loop_;
    MonitorCommands& commands_;
    std::function<void()> quit_;
    Log log_;

    std::deque<Line> lines_;
    size_t clientLines_ = 0;  // of lines_, those of the socket client
    std::unique_ptr<MonitorWaiter> waiter_;
    Line waiterLine_;
    uint64_t waiterErrors_ = 0;
    uint64_t waiterTimer_ = 0;
    bool scriptFailed_ = false;
    bool echoScript_ = true;

    bool stdio_ = false;
    bool stdinEnded_ = false;
    std::string stdinBuffer_;
    std::shared_ptr<MonitorOutput> stdoutOut_;
    std::shared_ptr<BufferedOutput> stdoutBuffered_;  // when stdout is no terminal
    bool watchingStdout_ = false;
    TerminalEditor editor_;

    std::string socketPath_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::string clientBuffer_;
    std::shared_ptr<BufferedOutput> clientOut_;
    bool clientReadPaused_ = false;
    bool running_ = false;
};

}  // namespace tarn
