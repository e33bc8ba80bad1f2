// tarn-pc: boots the Tarn PC in QEMU and gives it the same (tarn) monitor
// and browser page as tarn-machine.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/stop_signal_watch.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/monitor/monitor_server.h"
#include "machine/qemu_pc/pc_machine_link.h"
#include "machine/qemu_pc/pc_options.h"

#ifndef TARN_PC_DEFAULT_IMAGE_DIR
#define TARN_PC_DEFAULT_IMAGE_DIR "build/pc/image"
#endif
#ifndef TARN_PC_DEFAULT_RUN_DIR
#define TARN_PC_DEFAULT_RUN_DIR "build/pc/run"
#endif

namespace {

// The link /proc/self/exe points at the running binary. readlink adds no terminating zero, so the
// returned length bounds the string; an error gives an empty path.
std::string selfPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Programs' console lines on the terminal of the stdin monitor.
class ConsoleEcho : public tarn::KernelObserver {
public:
    explicit ConsoleEcho(tarn::MonitorServer& monitor) : monitor_(monitor) {}
    void consoleLineAdded(const tarn::ConsoleLine& line) override { monitor_.printConsoleLine(line.tagged()); }

private:
    tarn::MonitorServer& monitor_;
};

constexpr int kDrainAnswersMs = 2000;

}  // namespace

int main(int argc, char** argv) {
    tarn::StopSignalWatch::blockSignals();
    tarn::PcOptions options;
    // Set before parsing, so that the command line can replace the built-in folders.
    options.qemu.imageDir = TARN_PC_DEFAULT_IMAGE_DIR;
    options.qemu.runDir = TARN_PC_DEFAULT_RUN_DIR;
    std::string error;
    if (!tarn::parsePcOptions(argc, argv, options, error)) {
        fprintf(stderr, "tarn-pc: %s\n%s", error.c_str(), tarn::pcUsage().c_str());
        // Status 2 marks a bad command line; a run that fails later ends with 1.
        return 2;
    }
    if (options.help) {
        printf("%s", tarn::pcUsage().c_str());
        return 0;
    }
    // Worked out after parsing, since it follows the image folder finally chosen: build/pc/image
    // gives build/pc/image/../root/APPS.
    if (options.appsFolder.empty()) options.appsFolder = options.qemu.imageDir + "/../root/APPS";
    // Line buffering holds even when stdout is a pipe, so a message shows as soon as its line
    // ends.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    tarn::EventLoop loop;
    tarn::PcMachineLink machine(loop, options.qemu);
    // May run more than once: PcMachineLink::shutdown() returns at once on later calls.
    auto quit = [&] {
        machine.shutdown();
        loop.stop();
    };
    tarn::MonitorCommands commands(machine, quit);
    // Not const: endOfInput reads it by reference, and it turns false when the display cannot
    // start, after which end of input quits the program.
    bool browser = options.display == "browser";
    bool inputEnded = false;
    auto endOfInput = [&] {
        if (!browser) return quit();
        if (inputEnded) return;
        inputEnded = true;
        fprintf(stderr, "tarn-pc: standard input ended; the PC runs until quit, SIGINT or SIGTERM\n");
    };
    tarn::MonitorServer monitor(loop, commands, endOfInput);
    monitor.setLog([](const std::string& text) { fprintf(stderr, "tarn-pc: %s\n", text.c_str()); });
    ConsoleEcho echo(monitor);
    tarn::StopSignalWatch stopWatch;
    stopWatch.start(loop, quit);
    std::unique_ptr<tarn::DisplayLink> display;
    bool failed = false;
    bool booted = false;

    if (!machine.start(error)) {
        fprintf(stderr, "tarn-pc: %s\n", error.c_str());
        return 1;
    }
    printf("Tarn PC: QEMU runs in %s; its own monitor: socat - UNIX-CONNECT:%s\n", options.qemu.runDir.c_str(),
           machine.qemu().monitorSocket().c_str());
    if (options.monitor == "stdio") machine.addObserver(&echo);
    // A bootSeconds of 30 gives a 30000 ms timer. When the boot came first, the callback finds
    // booted set and leaves the run alone.
    const uint64_t bootTimer = loop.addTimer(options.bootSeconds * 1000, [&] {
        if (booted) return;
        fprintf(stderr, "tarn-pc: no \"boot finished\" within %d s (QEMU's log: %s)\n", options.bootSeconds,
                machine.qemu().logFile().c_str());
        failed = true;
        quit();
    });
    machine.onBootFinished([&] {
        // After the first boot only: a reset boots again under the same monitor.
        if (booted) return;
        booted = true;
        std::string why;
        if (browser) {
            tarn::DisplayOptions displayOptions;
            displayOptions.mode = options.display;
            displayOptions.listenPort = options.listenPort;
            displayOptions.tokenFile = options.tokenFile;
            displayOptions.machineBinary = selfPath();
            displayOptions.appsFolder = options.appsFolder;
            displayOptions.machineName = "Tarn PC";
            display = tarn::startDisplayLink(machine, displayOptions, why);
            if (!display) fprintf(stderr, "tarn-pc: %s\n", why.c_str());
            // A listen port of 0 or more makes the page a requirement, so its failure ends the run
            // with status 1. With a negative port the run can go on with the monitor alone.
            if (!display && options.listenPort >= 0) {
                failed = true;
                return quit();
            }
            if (!display) {
                browser = false;
                if (inputEnded) return quit();
            }
        }
        if (options.monitor == "stdio" && isatty(0))
            printf(
                "Tarn PC booted. This terminal is now its monitor: one command a line, 'help' lists them, "
                "'quit' (or Ctrl-D) ends QEMU.\n");
        else if (options.monitor == "stdio")
            printf("Tarn PC booted; monitor commands are read from standard input.\n");
        else
            printf("Tarn PC booted; monitor on %s ('help' lists the commands).\n", options.monitor.c_str());
        // The monitor starts only here, after the boot, so that script commands meet a system that
        // is up.
        if (!monitor.start(options.monitor, options.script, why)) {
            fprintf(stderr, "tarn-pc: %s\n", why.c_str());
            failed = true;
            quit();
        }
    });
    loop.setAfterEvents([&] { monitor.afterEvents(); });
    loop.run();
    loop.cancelTimer(bootTimer);
    stopWatch.stopped();
    // The loop has returned by now, so answers still waiting to go out get up to 2 s here.
    monitor.drainOutputs(kDrainAnswersMs);
    // Has no effect when echo was not added (a monitor that is not on stdio): no entry matches, so
    // none is erased.
    machine.removeObserver(&echo);
    // Goes before the shutdown, because the display link was made on machine.
    display.reset();
    machine.shutdown();
    // The condition is the whole or-expression: 1 when the run or its script failed, otherwise 0.
    return failed || monitor.scriptFailed() ? 1 : 0;
}
