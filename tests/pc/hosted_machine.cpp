/*
 * Turns the driver's calls into text commands for the machine's monitor and reads results out of
 * the lines it answers. The constructor boots the machine and waits for the console to report the
 * end of the boot; the other methods rely on that session. The thread id that start() returns is
 * what sendMessage, killProgram and holdProgram take. Holding a program is the exception to the
 * command path: it signals the program's host process directly.
 */
#include "tests/pc/hosted_machine.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace tarntest {

// The screen depth and the default PCI card become arguments only where they differ from the
// defaults: bpp 16 gives "--bpp" "16", while 32 gives nothing.
std::vector<std::string> hostedArguments(const BootOptions& options) {
    std::vector<std::string> args;
    if (options.bpp != 32) args.insert(args.end(), {"--bpp", std::to_string(options.bpp)});
    if (!options.defaultPci) args.push_back("--no-default-pci");
    for (const std::string& device : options.pciDevices) args.insert(args.end(), {"--pci-device", device});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    return args;
}

HostedMachine::HostedMachine(const BootOptions& options, int bootSeconds)
    : session_(hostedArguments(options), bootSeconds) {
    // bootError_ stays empty here; bootError() then takes the reason from the session instead.
    if (!session_.booted()) return;
    // The wait gets the full bootSeconds again, after the session has already been given them for
    // its own start.
    booted_ = session_.waitOutput("boot finished", bootSeconds);
    if (!booted_) bootError_ = "no \"boot finished\" on the console within " + std::to_string(bootSeconds) + " s";
}

std::string HostedMachine::bootError() const {
    if (!session_.booted()) return session_.bootError();
    return bootError_ + "\n--- machine output ---\n" + session_.machineOutput();
}

bool HostedMachine::has(Capability capability) const {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a capability is added.
    switch (capability) {
    case Capability::ScanCodes:
    case Capability::KernelLog:
    case Capability::PciQuery:
    case Capability::LevelTriggeredLines:
    case Capability::ScreenModes:
    case Capability::PciBoards:
    case Capability::OutsideMessages:
    case Capability::Windows: return true;
    }
    return false;
}

bool HostedMachine::pressKey(const std::string& key) { return session_.command("sendkey " + key).ok; }

// The monitor types the rest of its line, a backslash-n in it as Enter.
bool HostedMachine::typeText(const std::string& text) {
    std::string line;
    for (char c : text) {
        // A real newline would end the monitor's command line early, so it is sent as the two
        // characters backslash and n.
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return session_.command("type " + line).ok;
}

bool HostedMachine::sendScanCodes(const std::vector<uint8_t>& bytes) {
    std::string line = "scancode";
    for (uint8_t b : bytes) {
        // Room for the space, two hex digits and the terminating zero: 0x1e and 0x9e give
        // "scancode 1e 9e". An empty list sends nothing and returns false.
        char hex[4];
        snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
    }
    return !bytes.empty() && session_.command(line).ok;
}

bool HostedMachine::screendump(Image& image) {
    const std::string file = session_.tempPath("screen.png");
    // The file is read only after the command succeeded, so a failed dump cannot return the
    // picture of an earlier call, which used the same file name.
    return session_.command("screendump " + file).ok && readPng(file, image);
}

std::vector<std::string> HostedMachine::consoleLines() { return session_.command("console").lines; }

// Each round fetches the whole console again, about every 50 ms, and looks at least once. Passing
// the line count taken before an action as `from` ignores earlier matches. A malformed expression
// makes std::regex throw.
bool HostedMachine::waitConsoleLine(const std::string& regex, int seconds, size_t from) {
    const std::regex pattern(regex);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        const std::vector<std::string> lines = consoleLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (std::regex_search(lines[i], pattern)) return true;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// `start` answers the launcher's code, then "thread TID" when it is 0.
StartResult HostedMachine::start(const std::string& path) {
    StartResult result;
    const MonitorAnswer a = session_.command("start " + path);
    // ok concerns the monitor's command; the launcher's own refusal arrives as a result code in a
    // successful answer and is handled below.
    if (!a.ok || a.lines.empty()) {
        result.error = a.ok ? "no result code" : a.error;
        return result;
    }
    // The code comes first, its meaning after it: "1 (no such file)".
    if (a.resultCode() != "0") {
        result.error = a.resultCode();
        return result;
    }
    for (const std::string& line : a.lines)
        if (line.rfind("thread ", 0) == 0) result.tid = line.substr(7);
    // Success requires a thread id, so a caller that sees ok can use tid: "thread 1f" gives "1f".
    result.ok = !result.tid.empty();
    if (!result.ok) result.error = "no \"thread TID\" in: " + a.text();
    return result;
}

std::vector<ProcessRow> HostedMachine::processes() { return session_.processes(); }

std::vector<std::string> HostedMachine::kernelLog() { return session_.command("klog").lines; }

bool parsePciLine(const std::string& line, PciDevice& device) {
    unsigned bus = 0, slot = 0, function = 0, vendor = 0, id = 0, classCode = 0, bar0 = 0, irq = 0;
    // All eight values must be read, though bus, function and class are not kept. "00:03.0
    // 10ec:8029 class 020000 bar0 0000c001 irq 0b" gives slot 3 and irq 11; text after that is
    // ignored. On false the device is unchanged.
    if (sscanf(line.c_str(), "%x:%x.%u %x:%x class %x bar0 %x irq %x", &bus, &slot, &function, &vendor, &id, &classCode,
               &bar0, &irq) != 8)
        return false;
    device.slot = static_cast<int>(slot);
    device.vendor = vendor;
    device.device = id;
    device.bar0 = bar0;
    device.irq = irq;
    return true;
}

std::vector<PciDevice> HostedMachine::pciDevices() {
    std::vector<PciDevice> devices;
    for (const std::string& line : session_.command("info pci").lines) {
        PciDevice device;
        if (parsePciLine(line, device)) devices.push_back(device);
    }
    return devices;
}

bool HostedMachine::sendMessage(const std::string& tid, const std::string& code, const std::vector<std::string>& args) {
    // Arguments are joined by spaces, so one that contains a space would reach the monitor as two.
    std::string line = "send " + tid + " " + code;
    for (const std::string& a : args) line += " " + a;
    return session_.command(line).ok;
}

// Each program is a host process of its own.
bool HostedMachine::holdProgram(const std::string& tid, bool held) {
    const ProcessRow row = process(tid);
    // A pid of 0 or below would make kill address a process group or more, hence the check. True
    // means the signal was sent, not that the program has already stopped.
    return isAlive(row) && row.pid > 0 && ::kill(static_cast<pid_t>(row.pid), held ? SIGSTOP : SIGCONT) == 0;
}

bool HostedMachine::killProgram(const std::string& tid) { return session_.command("kill " + tid).ok; }

}  // namespace tarntest
