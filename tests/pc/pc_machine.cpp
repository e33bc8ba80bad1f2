/*
 * Runs one Tarn PC in QEMU for a test and talks to it over three channels: COM1 is read as the
 * console, COM2 takes commands and gives answers, and QMP sends keys, takes pictures, pauses the
 * machine and lists PCI devices. The constructor launches QEMU and returns only once COM1 says the
 * boot finished or the attempt failed. A failure throws nothing here: it leaves booted_ unset and
 * its reason in bootError_, so a test has to check for it first. Starting programs, the process
 * table and the kernel log all pass through testCommand.
 */
#include "tests/pc/pc_machine.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/pc/key_names.h"

namespace tarntest {

namespace {

// These values index the descriptors handed to SerialLines in launch, so both orders must stay the
// same.
enum SerialPort : size_t { kConsole = 0, kTestConsole = 1 };

// How long each key stays down; the keyboard server takes each byte well
// within it, even on a busy host.
constexpr int kKeyHoldMs = 40;

bool isHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

std::string PcMachine::imageDir() {
    const char* dir = getenv("TARN_PC_IMAGE_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? dir : TARN_PC_DEFAULT_IMAGE_DIR;
}

std::string PcMachine::isoPath() {
    const char* iso = getenv("TARN_PC_ISO");
    return iso && *iso ? iso : imageDir() + "/../tarn.iso";
}

// The braces fill PcBootOptions by position, so moving or inserting a field there changes what
// these values mean.
PcMachine::PcMachine(int bootSeconds) : PcMachine(PcBootOptions{bootSeconds, "", 32, "", {}, ""}) {}

PcMachine::PcMachine(int bootSeconds, const std::string& kernelCommandLine, const std::vector<std::string>& qemuOptions)
    : PcMachine(PcBootOptions{bootSeconds, "", 32, kernelCommandLine, qemuOptions, ""}) {}

PcMachine::PcMachine(const PcBootOptions& options) {
    const int bootSeconds = options.bootSeconds;
    char pattern[] = "/tmp/tarn-pc-XXXXXX";
    // mkdtemp writes the final name into pattern, which is why it is a writable array. On failure
    // dir_ stays empty and the destructor removes nothing.
    if (!mkdtemp(pattern)) {
        bootError_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    // Taken before the launch, so the time QEMU needs to start counts against bootSeconds.
    const long long deadline = monotonicMs() + bootSeconds * 1000LL;
    if (!launch(options, bootError_)) return;
    const long line = serial_->waitFor(
        kConsole, 0, [](const std::string& l) { return l.find("boot finished") != std::string::npos; }, deadline);
    if (line < 0) {
        bootError_ = "no \"boot finished\" on COM1 within " + std::to_string(bootSeconds) + " s";
        if (qemu_.ended()) bootError_ += " (QEMU ended)";
        return;
    }
    booted_ = true;
}

bool PcMachine::launch(const PcBootOptions& options, std::string& error) {
    tarn::QemuOptions qemu;
    qemu.imageDir = imageDir();
    qemu.rootArchive = options.rootArchive;
    qemu.cdrom = options.cdrom;
    qemu.runDir = dir_;
    qemu.bpp = options.bpp;
    qemu.kernelCommandLine = options.kernelCommandLine;
    qemu.cpu = options.cpu;
    // Pictures come through QMP; a reset that ends QEMU ends the test's boot.
    qemu.screen = tarn::QemuScreen::None;
    qemu.endOnReset = true;
    qemu.extraArgs = options.qemuOptions;
    if (!qemu_.start(qemu, error)) return false;
    // Made before QMP is opened, so bootError can still show COM1 if that step fails.
    serial_ = std::make_unique<SerialLines>(std::vector<int>{qemu_.com1(), qemu_.com2()});
    return qmp_.open(qemu_.qmp(), 30000, error);
}

// Also runs after a failed boot, hence the checks. QEMU is asked to quit while QMP is still open,
// then stopped, and its folder goes last. The error_code overload keeps a failed removal from
// throwing out of the destructor.
PcMachine::~PcMachine() {
    if (!qemu_.ended() && qmp_.isOpen()) qmp_.execute("quit", nlohmann::json::object(), 5000);
    qemu_.stop(10000);
    qmp_.close();
    serial_.reset();
    if (!dir_.empty() && !getenv("TARN_KEEP_TEST_FILES")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string PcMachine::qemuOutput() const {
    std::ifstream in(qemu_.logFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Never empty, even after a good boot, because the headings are always added; it cannot serve as
// the test for failure.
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

// Stops at the first character that has no keys or cannot be sent; those before it have already
// been typed.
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

// The pattern may match anywhere in a line unless it is anchored with ^ and $. Passing the line
// count taken before an action as from keeps older output from matching.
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
    // Counted before the write, so earlier answers are skipped and a quick reply is not missed.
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
    // Drops the 7 characters of "error: "; a bare "error:" leaves an empty text with ok false.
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
    // An empty tid is not hex, so an "ok" without a "started" line still counts as a failure.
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
        // The status is the rest of the line, since it may hold spaces: "1f null_deref ended page
        // fault at 0x00000000" gives "page fault at 0x00000000".
        std::getline(in >> std::ws, r.status);
        rows.push_back(r);
    }
    return rows;
}

// Pauses the whole virtual machine whichever program is named, so testCommand gets no answer until
// it is released.
bool PcMachine::holdProgram(const std::string&, bool held) { return qmp_.execute(held ? "stop" : "cont").ok; }

std::vector<std::string> PcMachine::kernelLog() { return testCommand("klog").lines; }

std::vector<PciDevice> PcMachine::pciDevices() {
    std::vector<PciDevice> devices;
    const QmpReply pci = qmp_.execute("query-pci");
    if (!pci.ok) return devices;
    for (const nlohmann::json& bus : pci.value) {
        // Only bus 0 is listed; devices behind a bridge are left out.
        if (bus.value("bus", -1) != 0) continue;
        for (const nlohmann::json& d : bus["devices"]) {
            PciDevice device;
            device.slot = d.value("slot", -1);
            device.vendor = d["id"].value("vendor", 0u);
            device.device = d["id"].value("device", 0u);
            device.irq = d.value("irq", 0u);
            // Bit 0 marks an I/O region, as in the BAR register itself: I/O address 0xc000 becomes
            // 0xc001, while a memory address stays as it is.
            for (const nlohmann::json& region : d["regions"])
                if (region.value("bar", -1) == 0)
                    device.bar0 = region.value("address", 0u) | (region.value("type", "") == "io" ? 1u : 0u);
            devices.push_back(device);
        }
    }
    return devices;
}

}  // namespace tarntest
