#include "tests/pc/pc_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/pc/key_names.h"

namespace tarntest {

namespace {

enum SerialPort : size_t { kConsole = 0, kTestConsole = 1 };

// How long each key stays down; the keyboard server takes each byte well
// within it, even on a busy host.
constexpr int kKeyHoldMs = 40;

int listenOn(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool isHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

std::string PcMachine::imageDir() {
    const char* dir = getenv("TARN_PC_IMAGE_DIR");
    return dir && *dir ? dir : TARN_PC_DEFAULT_IMAGE_DIR;
}

std::string PcMachine::isoPath() {
    const char* iso = getenv("TARN_PC_ISO");
    return iso && *iso ? iso : imageDir() + "/../tarn.iso";
}

PcMachine::PcMachine(int bootSeconds) : PcMachine(PcBootOptions{bootSeconds, "", 32, "", {}, ""}) {}

PcMachine::PcMachine(int bootSeconds, const std::string& kernelCommandLine, const std::vector<std::string>& qemuOptions)
    : PcMachine(PcBootOptions{bootSeconds, "", 32, kernelCommandLine, qemuOptions, ""}) {}

PcMachine::PcMachine(const PcBootOptions& options) {
    const int bootSeconds = options.bootSeconds;
    char pattern[] = "/tmp/tarn-pc-XXXXXX";
    if (!mkdtemp(pattern)) {
        bootError_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    const long long deadline = monotonicMs() + bootSeconds * 1000LL;
    if (!launch(options, bootError_)) return;
    const long line = serial_->waitFor(
        kConsole, 0, [](const std::string& l) { return l.find("boot finished") != std::string::npos; }, deadline);
    if (line < 0) {
        bootError_ = "no \"boot finished\" on COM1 within " + std::to_string(bootSeconds) + " s";
        if (reapIfEnded()) bootError_ += " (QEMU ended)";
        return;
    }
    booted_ = true;
}

bool PcMachine::launch(const PcBootOptions& options, std::string& error) {
    std::vector<std::string> args = {"qemu-system-i386", "-accel", "tcg", "-m", "128"};
    if (!options.cpu.empty()) args.insert(args.end(), {"-cpu", options.cpu});
    struct stat st;
    if (!options.cdrom.empty()) {
        if (stat(options.cdrom.c_str(), &st) != 0) {
            error = "no bootable image " + options.cdrom + ": build it with `make iso`";
            return false;
        }
        args.insert(args.end(), {"-cdrom", options.cdrom, "-boot", "d"});
    } else {
        const std::string image = imageDir();
        const std::string kernel = image + "/tarn-kernel.elf";
        const std::string root = options.rootArchive.empty() ? image + "/root.tar" : options.rootArchive;
        if (stat(kernel.c_str(), &st) != 0 || stat(root.c_str(), &st) != 0) {
            error = "no PC image in " + image + " (tarn-kernel.elf and root.tar): build it with `make build-pc`";
            return false;
        }
        args.insert(args.end(), {"-kernel", kernel, "-initrd", root});
        if (!options.kernelCommandLine.empty())
            args.insert(args.end(), {"-append", options.kernelCommandLine});
        else if (options.bpp != 32)
            args.insert(args.end(), {"-append", "bpp=" + std::to_string(options.bpp)});
    }
    // The NIC's peer is QEMU's user network with no way out (restrict=on):
    // without a peer QEMU warns at every boot.
    args.insert(args.end(), {"-nic",
                             "none",
                             "-netdev",
                             "user,id=net0,restrict=on",
                             "-device",
                             "ne2k_pci,addr=3,netdev=net0",
                             "-display",
                             "none",
                             "-no-reboot",
                             "-chardev",
                             "socket,id=com1,path=" + tempPath("com1.sock"),
                             "-chardev",
                             "socket,id=com2,path=" + tempPath("com2.sock"),
                             "-chardev",
                             "socket,id=qmp,path=" + tempPath("qmp.sock"),
                             "-serial",
                             "chardev:com1",
                             "-serial",
                             "chardev:com2",
                             "-mon",
                             "chardev=qmp,mode=control"});
    args.insert(args.end(), options.qemuOptions.begin(), options.qemuOptions.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The sockets must listen before QEMU connects to them.
    std::vector<int> listeners;
    for (const char* name : {"com1.sock", "com2.sock", "qmp.sock"}) listeners.push_back(listenOn(tempPath(name)));
    bool listening = true;
    for (int fd : listeners) listening = listening && fd >= 0;
    if (!listening || !spawnQemu(argv, error)) {
        if (!listening) error = "cannot listen on the sockets in " + dir_;
        for (int fd : listeners)
            if (fd >= 0) close(fd);
        return false;
    }

    // QEMU connects to all three while it starts, before the machine runs.
    std::vector<int> connected;
    const long long deadline = monotonicMs() + 30000;
    for (int listener : listeners) {
        int fd = -1;
        while (fd < 0 && monotonicMs() < deadline) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 && reapIfEnded()) break;
        }
        close(listener);
        connected.push_back(fd);
    }
    if (connected[0] < 0 || connected[1] < 0 || connected[2] < 0) {
        for (int fd : connected)
            if (fd >= 0) close(fd);
        error = pid_ < 0 ? "QEMU ended while starting: " + qemuOutput()
                         : "QEMU did not connect its serial ports and QMP";
        return false;
    }
    serial_ = std::make_unique<SerialLines>(std::vector<int>{connected[0], connected[1]});
    return qmp_.open(connected[2], 30000, error);
}

// QEMU ends with this process, however it ends: a test that crashes leaves
// no machine behind.
bool PcMachine::spawnQemu(const std::vector<char*>& argv, std::string& error) {
    const int log = open(tempPath("qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    pid_ = log >= 0 && null >= 0 ? fork() : -1;
    if (pid_ == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        if (dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
        execvp(argv[0], argv.data());
        const char message[] = "cannot run qemu-system-i386\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    if (pid_ < 0) {
        error = std::string("cannot start QEMU: ") + strerror(errno);
        return false;
    }
    return true;
}

bool PcMachine::reapIfEnded() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
}

PcMachine::~PcMachine() {
    if (pid_ > 0) {
        if (qmp_.isOpen()) qmp_.execute("quit", nlohmann::json::object(), 5000);
        const long long deadline = monotonicMs() + 10000;
        while (!reapIfEnded() && monotonicMs() < deadline) usleep(10000);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    qmp_.close();
    serial_.reset();
    if (!dir_.empty() && !getenv("TARN_KEEP_TEST_FILES")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string PcMachine::qemuOutput() const {
    std::ifstream in(tempPath("qemu.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PcMachine::bootError() const {
    std::string text = bootError_ + "\n--- COM1 ---\n";
    if (serial_)
        for (const std::string& line : serial_->lines(kConsole)) text += line + "\n";
    return text + "--- QEMU ---\n" + qemuOutput();
}

bool PcMachine::has(Capability capability) const {
    switch (capability) {
    case Capability::KernelLog:
    case Capability::PciQuery:
    case Capability::LevelTriggeredLines: return true;
    case Capability::ScanCodes:        // QMP names keys, not controller bytes
    case Capability::PciBoards:        // QEMU's board is fixed by its command line
    case Capability::ScreenModes:      // the kernel sets 800 x 600 x 32 whatever the command line says
    case Capability::OutsideMessages:  // COM2's test console has no send or kill
    case Capability::Windows:          // no window manager on the PC yet
        return false;
    }
    return false;
}

bool PcMachine::pressKey(const std::string& key) { return qmp_.sendKey(splitKeyCombination(key), kKeyHoldMs).ok; }

bool PcMachine::typeText(const std::string& text) {
    for (char c : text) {
        const std::vector<std::string> keys = keysForCharacter(c);
        if (keys.empty() || !qmp_.sendKey(keys, kKeyHoldMs).ok) return false;
    }
    return true;
}

// QMP names keys, not controller bytes.
bool PcMachine::sendScanCodes(const std::vector<uint8_t>&) { return false; }

bool PcMachine::screendump(Image& image) {
    const std::string file = tempPath("screen.png");
    return qmp_.screendump(file).ok && readPng(file, image);
}

std::vector<std::string> PcMachine::consoleLines() {
    return serial_ ? serial_->lines(kConsole) : std::vector<std::string>{};
}

bool PcMachine::waitConsoleLine(const std::string& regex, int seconds, size_t from) {
    if (!serial_) return false;
    const std::regex pattern(regex);
    return serial_->waitFor(
               kConsole, from, [&pattern](const std::string& l) { return std::regex_search(l, pattern); },
               monotonicMs() + seconds * 1000LL) >= 0;
}

MonitorAnswer PcMachine::testCommand(const std::string& line, int seconds) {
    MonitorAnswer answer;
    if (!serial_) {
        answer.error = "no machine";
        return answer;
    }
    const size_t from = serial_->lineCount(kTestConsole);
    if (!serial_->write(kTestConsole, line + "\n")) {
        answer.error = "COM2 closed";
        return answer;
    }
    const long end = serial_->waitFor(
        kTestConsole, from, [](const std::string& l) { return l == "ok" || l.rfind("error:", 0) == 0; },
        monotonicMs() + seconds * 1000LL);
    if (end < 0) {
        answer.error = "no answer to \"" + line + "\" on COM2 in time";
        return answer;
    }
    const std::vector<std::string> lines = serial_->lines(kTestConsole);
    answer.lines.assign(lines.begin() + static_cast<long>(from), lines.begin() + end);
    const std::string& last = lines[static_cast<size_t>(end)];
    answer.ok = last == "ok";
    if (!answer.ok) answer.error = last.size() > 7 ? last.substr(7) : "";
    return answer;
}

StartResult PcMachine::start(const std::string& path) {
    StartResult result;
    const MonitorAnswer a = testCommand("start " + path);
    if (!a.ok) {
        result.error = a.error;
        return result;
    }
    for (const std::string& line : a.lines)
        if (line.rfind("started ", 0) == 0) result.tid = line.substr(8);
    result.ok = isHex(result.tid);
    if (!result.ok) result.error = "no \"started TID\" in: " + a.text();
    return result;
}

std::vector<ProcessRow> PcMachine::processes() {
    std::vector<ProcessRow> rows;
    for (const std::string& line : testCommand("ps").lines) {
        std::istringstream in(line);
        ProcessRow r;
        if (!(in >> r.tid >> r.name >> r.state) || !isHex(r.tid)) continue;  // a heading
        std::getline(in >> std::ws, r.status);
        rows.push_back(r);
    }
    return rows;
}

bool PcMachine::holdProgram(const std::string&, bool held) { return qmp_.execute(held ? "stop" : "cont").ok; }

std::vector<std::string> PcMachine::kernelLog() { return testCommand("klog").lines; }

std::vector<PciDevice> PcMachine::pciDevices() {
    std::vector<PciDevice> devices;
    const QmpReply pci = qmp_.execute("query-pci");
    if (!pci.ok) return devices;
    for (const nlohmann::json& bus : pci.value) {
        if (bus.value("bus", -1) != 0) continue;
        for (const nlohmann::json& d : bus["devices"]) {
            PciDevice device;
            device.slot = d.value("slot", -1);
            device.vendor = d["id"].value("vendor", 0u);
            device.device = d["id"].value("device", 0u);
            device.irq = d.value("irq", 0u);
            for (const nlohmann::json& region : d["regions"])
                if (region.value("bar", -1) == 0)
                    device.bar0 = region.value("address", 0u) | (region.value("type", "") == "io" ? 1u : 0u);
            devices.push_back(device);
        }
    }
    return devices;
}

}  // namespace tarntest
