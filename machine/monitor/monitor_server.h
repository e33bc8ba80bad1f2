// Feeds the monitor's commands from their sources: a script file first, then
// standard input or a Unix socket (one client at a time). Commands run one
// after the other; a waiting command holds back the next.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/monitor/monitor_commands.h"

namespace tarn {

class MonitorServer {
public:
    MonitorServer(EventLoop& loop, MonitorCommands& commands, std::function<void()> quit);
    ~MonitorServer();
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // spec: "stdio" or "unix:PATH". Call once boot has finished.
    bool start(const std::string& spec, const std::string& scriptPath, std::string& error);
    // Re-checks a waiting command; the event loop calls it after every round.
    void afterEvents();

private:
    class Output;

    void onStdin();
    void onListen();
    void onClient();
    void closeClient();
    void takeLines(std::string& buffer, std::shared_ptr<Output> out);
    void pump();

    EventLoop& loop_;
    MonitorCommands& commands_;
    std::function<void()> quit_;

    struct Line {
        std::string text;
        std::shared_ptr<Output> out;
    };
    std::deque<Line> lines_;
    std::unique_ptr<MonitorWaiter> waiter_;
    std::shared_ptr<Output> waiterOut_;
    uint64_t waiterTimer_ = 0;

    bool stdio_ = false;
    bool stdinEnded_ = false;
    std::string stdinBuffer_;
    std::shared_ptr<Output> stdoutOut_;

    std::string socketPath_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::string clientBuffer_;
    std::shared_ptr<Output> clientOut_;
    bool running_ = false;
};

}  // namespace tarn
