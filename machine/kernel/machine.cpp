/*
 * Takes the machine from boot to exit code around one event loop. The constructor only connects
 * callbacks; run boots the kernel and enters the loop, and the boot-finished callback brings up
 * the display and then the monitor. A callback that ends the machine calls quit, which stops the
 * loop, and run then does the rest of the cleanup. Failures inside callbacks reach the exit code
 * through failed_.
 */
#include "machine/kernel/machine.h"

#include <limits.h>
#include <stdio.h>
#include <unistd.h>

namespace tarn {

namespace {

std::string selfPath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Machine::Machine(const MachineOptions& options)
    : options_(options),
      kernel_(options_, loop_),
      link_(kernel_),
      commands_(link_, [this] { quit(); }),
      monitor_(loop_, commands_, [this] { endOfInput(); }),
      browser_(options_.display == "browser") {
    monitor_.setEchoScript(!options_.quiet);
    monitor_.setLog([this](const std::string& text) {
        fprintf(stderr, "tarn-machine: %s\n", text.c_str());
        kernel_.kernelLine(text);
    });
    if (options_.monitor == "stdio") {
        kernel_.addObserver(this);
        echoing_ = true;
    }
    kernel_.onBootFinished([this] { bootFinished(); });
    loop_.setAfterEvents([this] { monitor_.afterEvents(); });
}

Machine::~Machine() {
    // Covers a run that returned early or never happened; echoing_ keeps the observer from being
    // removed twice. The display goes before the kernel, which it reaches through link_.
    if (echoing_) kernel_.removeObserver(this);
    display_.reset();
    kernel_.shutdown();
}

int Machine::run() {
    stopWatch_.start(loop_, [this] { quit(); });
    std::string error;
    if (!kernel_.boot(error)) {
        fprintf(stderr, "tarn-machine: %s\n", error.c_str());
        return 1;
    }
    loop_.run();
    stopWatch_.stopped();
    monitor_.drainOutputs(kDrainAnswersMs);
    if (echoing_) kernel_.removeObserver(this);
    echoing_ = false;
    display_.reset();
    kernel_.shutdown();
    // A script's failed command or timed-out wait-output fails the run.
    return failed_ || monitor_.scriptFailed() ? 1 : 0;
}

void Machine::quit() {
    // Shutdown is called here, again in run after the loop and once more in the destructor, so it
    // has to stay harmless when repeated.
    kernel_.shutdown();
    loop_.stop();
}

void Machine::endOfInput() {
    if (!browser_) return quit();
    if (inputEnded_) return;
    inputEnded_ = true;
    fprintf(stderr, "tarn-machine: standard input ended; the machine runs until quit, SIGINT or SIGTERM\n");
}

void Machine::consoleLineAdded(const ConsoleLine& line) {
    if (line.thread != Kernel::kKernelThread) monitor_.printConsoleLine(line.tagged());
}

bool Machine::startDisplay() {
    DisplayOptions displayOptions;
    displayOptions.mode = options_.display;
    displayOptions.listenPort = options_.listenPort;
    displayOptions.tokenFile = options_.tokenFile;
    displayOptions.machineBinary = selfPath();
    std::string why;
    display_ = startDisplayLink(link_, displayOptions, why);
    if (display_) return true;
    fprintf(stderr, "tarn-machine: %s\n", why.c_str());
    // A port asked for by name is the user's address: not having it is an
    // error, not a move to another port.
    if (options_.listenPort >= 0) return false;
    // Without its display the machine is headless: the end of standard
    // input ends it again.
    browser_ = false;
    // If standard input has already ended, nothing on it could end a headless machine later, so
    // the caller is told to quit. With no port asked for, failed_ stays unset on this path and the
    // display's absence alone does not make the exit code 1.
    return !inputEnded_;
}

void Machine::bootFinished() {
    if (options_.display == "browser" && !startDisplay()) {
        if (options_.listenPort >= 0) failed_ = true;
        return quit();
    }
    // Before the monitor starts, so that a prompt comes after it.
    if (options_.monitor == "stdio" && isatty(0))
        printf(
            "Tarn machine booted. This terminal is now the machine's monitor: one command a line, "
            "'help' lists them, 'quit' (or Ctrl-D) ends the machine.\n");
    else if (options_.monitor == "stdio")
        printf("Tarn machine booted; monitor commands are read from standard input.\n");
    else
        printf("Tarn machine booted; monitor on %s ('help' lists the commands).\n", options_.monitor.c_str());
    std::string why;
    if (!monitor_.start(options_.monitor, options_.script, why)) {
        fprintf(stderr, "tarn-machine: %s\n", why.c_str());
        failed_ = true;
        quit();
    }
}

}  // namespace tarn
