// The whole hosted machine in one process: the event loop, the kernel, the
// monitor, the browser display's link and the stop-signal watch, started in
// that order and ended in the reverse one.
#pragma once

#include <memory>
#include <string>

#include "machine/kernel/machine_hooks.h"
#include "machine/kernel/event_loop.h"
#include "machine/kernel/kernel.h"
#include "machine/kernel/machine_options.h"
#include "machine/kernel/stop_signal_watch.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/monitor/monitor_server.h"

namespace tarn {

class Machine : private KernelObserver {
public:
    explicit Machine(const MachineOptions& options);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Boots and runs until the machine is told to stop; the process's exit
    // code (1 when it cannot boot or a monitor script failed).
    int run();

private:
    // How long the monitor's clients get to read their last answers.
    static constexpr int kDrainAnswersMs = 2000;

    void quit();
    void endOfInput();
    void bootFinished();
    // false when the machine cannot go on without the display.
    bool startDisplay();
    // Programs' console lines on the terminal of the stdin monitor, above
    // the line being typed.
    void consoleLineAdded(const ConsoleLine& line) override;

    MachineOptions options_;
    EventLoop loop_;
    Kernel kernel_;
    MonitorCommands commands_;
    MonitorServer monitor_;
    StopSignalWatch stopWatch_;
    std::unique_ptr<DisplayLink> display_;
    // With the browser display the machine runs until it is told to stop
    // (quit, SIGINT, SIGTERM): the end of standard input ends only the
    // monitor that reads it. Headless, it ends the machine.
    bool browser_;
    bool inputEnded_ = false;
    bool echoing_ = false;
    bool failed_ = false;
};

}  // namespace tarn
