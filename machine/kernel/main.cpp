// tarn-machine: boots the Tarn machine and runs its event loop.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/kernel.h"
#include "machine/kernel/machine_options.h"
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

}  // namespace

int main(int argc, char** argv) {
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
    tarn::MonitorCommands commands(kernel, quit);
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
    std::unique_ptr<tarn::DisplayLink> display;
    bool monitorFailed = false;

    kernel.onBootFinished([&] {
        std::string why;
        if (!monitor.start(options.monitor, options.script, why)) {
            fprintf(stderr, "tarn-machine: %s\n", why.c_str());
            monitorFailed = true;
            quit();
            return;
        }
        if (options.display == "browser") {
            tarn::DisplayOptions displayOptions;
            displayOptions.mode = options.display;
            displayOptions.listenPort = options.listenPort;
            displayOptions.machineBinary = selfPath();
            display = tarn::startDisplayLink(kernel, displayOptions, why);
            if (!display) {
                fprintf(stderr, "tarn-machine: %s\n", why.c_str());
                browser = false;
                if (inputEnded) return quit();
            }
        }
        if (options.monitor == "stdio")
            printf("Tarn machine booted. Type monitor commands, one a line; 'help' lists them, 'quit' ends.\n");
        else
            printf("Tarn machine booted; monitor on %s ('help' lists the commands).\n", options.monitor.c_str());
    });
    loop.setAfterEvents([&] { monitor.afterEvents(); });

    if (!kernel.boot(error)) {
        fprintf(stderr, "tarn-machine: %s\n", error.c_str());
        return 1;
    }
    loop.run();
    display.reset();
    kernel.shutdown();
    return monitorFailed ? 1 : 0;
}
