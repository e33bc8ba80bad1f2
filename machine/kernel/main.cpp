// tarn-machine: boots the Tarn machine and runs its event loop.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/hosted_machine_link.h"
#include "machine/kernel/kernel.h"
#include "machine/kernel/machine_options.h"
#include "machine/kernel/stop_signal_watch.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/monitor/monitor_server.h"

#ifndef TARN_DEFAULT_ROOT
#define TARN_DEFAULT_ROOT "root"
#endif

namespace {

std::string selfPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Programs' console lines on the terminal of the stdin monitor, above the
// line being typed.
class ConsoleEcho : public tarn::KernelObserver {
public:
    explicit ConsoleEcho(tarn::MonitorServer& monitor) : monitor_(monitor) {}
    void consoleLineAdded(const tarn::ConsoleLine& line) override {
        if (line.thread != tarn::Kernel::kKernelThread) monitor_.printConsoleLine(line.tagged());
    }

private:
    tarn::MonitorServer& monitor_;
};

constexpr int kDrainAnswersMs = 2000;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that all of them share the mask.
    tarn::StopSignalWatch::blockSignals();
    tarn::MachineOptions options;
    std::string error;
    if (!tarn::parseMachineOptions(argc, argv, options, error)) {
        fprintf(stderr, "tarn-machine: %s\n%s", error.c_str(), tarn::machineUsage().c_str());
        return 2;
    }
    if (options.help) {
        printf("%s", tarn::machineUsage().c_str());
        return 0;
    }
    if (options.root.empty()) options.root = TARN_DEFAULT_ROOT;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    tarn::EventLoop loop;
    tarn::Kernel kernel(options, loop);
    auto quit = [&] {
        kernel.shutdown();
        loop.stop();
    };
    tarn::HostedMachineLink machine(kernel);
    tarn::MonitorCommands commands(machine, quit);
    // With the browser display the machine runs until it is told to stop
    // (quit, SIGINT, SIGTERM): the end of standard input ends only the
    // monitor that reads it. Headless, it ends the machine.
    bool browser = options.display == "browser";
    bool inputEnded = false;
    auto endOfInput = [&] {
        if (!browser) return quit();
        if (inputEnded) return;
        inputEnded = true;
        fprintf(stderr, "tarn-machine: standard input ended; the machine runs until quit, SIGINT or SIGTERM\n");
    };
    tarn::MonitorServer monitor(loop, commands, endOfInput);
    monitor.setEchoScript(!options.quiet);
    monitor.setLog([&](const std::string& text) {
        fprintf(stderr, "tarn-machine: %s\n", text.c_str());
        kernel.kernelLine(text);
    });
    ConsoleEcho echo(monitor);
    if (options.monitor == "stdio") kernel.addObserver(&echo);
    tarn::StopSignalWatch stopWatch;
    stopWatch.start(loop, quit);
    std::unique_ptr<tarn::DisplayLink> display;
    bool monitorFailed = false;

    kernel.onBootFinished([&] {
        std::string why;
        if (options.display == "browser") {
            tarn::DisplayOptions displayOptions;
            displayOptions.mode = options.display;
            displayOptions.listenPort = options.listenPort;
            displayOptions.tokenFile = options.tokenFile;
            displayOptions.machineBinary = selfPath();
            display = tarn::startDisplayLink(machine, displayOptions, why);
            if (!display) fprintf(stderr, "tarn-machine: %s\n", why.c_str());
            // A port asked for by name is the user's address: not having it
            // is an error, not a move to another port.
            if (!display && options.listenPort >= 0) {
                monitorFailed = true;
                quit();
                return;
            }
            // Without its display the machine is headless: the end of
            // standard input ends it again.
            if (!display) {
                browser = false;
                if (inputEnded) return quit();
            }
        }
        // Before the monitor starts, so that a prompt comes after it.
        if (options.monitor == "stdio" && isatty(0))
            printf("Tarn machine booted. This terminal is now the machine's monitor: one command a line, "
                   "'help' lists them, 'quit' (or Ctrl-D) ends the machine.\n");
        else if (options.monitor == "stdio")
            printf("Tarn machine booted; monitor commands are read from standard input.\n");
        else
            printf("Tarn machine booted; monitor on %s ('help' lists the commands).\n", options.monitor.c_str());
        if (!monitor.start(options.monitor, options.script, why)) {
            fprintf(stderr, "tarn-machine: %s\n", why.c_str());
            monitorFailed = true;
            quit();
            return;
        }
    });
    loop.setAfterEvents([&] { monitor.afterEvents(); });

    if (!kernel.boot(error)) {
        fprintf(stderr, "tarn-machine: %s\n", error.c_str());
        return 1;
    }
    loop.run();
    stopWatch.stopped();
    monitor.drainOutputs(kDrainAnswersMs);
    kernel.removeObserver(&echo);
    display.reset();
    kernel.shutdown();
    // A script's failed command or timed-out wait-output fails the run.
    return monitorFailed || monitor.scriptFailed() ? 1 : 0;
}
