// What a machine test needs from a running Tarn machine, whichever machine
// it is: keys, screens, console lines, starting programs, the process table
// and the PCI bus as the machine itself has it. The QEMU PC (PcMachine) and
// the hosted Tarn machine (HostedMachine) implement it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace tarntest {

// What not every machine has; a test that needs one asks first.
enum class Capability {
    ScanCodes,  // raw keyboard-controller bytes
    KernelLog,  // the kernel log as lines
    PciQuery,   // the machine's own view of the PCI bus
    // An interrupt that a full mailbox refused stays pending until its
    // owner has room, so a flooded keyboard server still gets its keys.
    LevelTriggeredLines,
    // Boots at any of the screen depths 8, 15, 16, 24 and 32 (BootOptions::bpp).
    ScreenModes,
    // Boots with a PCI bus of the test's choosing (BootOptions::pciDevices).
    PciBoards,
    // Messages sent to a program from outside, and programs ended from
    // outside (sendMessage, killProgram).
    OutsideMessages,
    // Windows with captions and close boxes, and a pointer to move them.
    Windows,
};

// How a machine is booted for a test; what a machine cannot do (see the
// capabilities above) it leaves at the default.
struct BootOptions {
    int bpp = 32;
    // The network card in slot 3, as both machines have it by default.
    bool defaultPci = true;
    // More devices on bus 0, "SLOT:VENDOR:DEVICE:BAR0:IRQ" in hex each.
    std::vector<std::string> pciDevices;
};

struct StartResult {
    bool ok = false;
    std::string tid;    // hex, when started
    std::string error;  // why not: the launcher's result code, or what went wrong
};

// A device on bus 0 as the machine places it, for comparing with what a
// program finds by probing.
struct PciDevice {
    int slot = -1;
    unsigned vendor = 0;
    unsigned device = 0;
    uint32_t bar0 = 0;  // with its flag bits (bit 0 set for an I/O range)
    unsigned irq = 0;   // the interrupt line register
};

class MachineDriver {
public:
    virtual ~MachineDriver() = default;

    // Booted through "boot finished"; else bootError() says why.
    virtual bool booted() const = 0;
    virtual std::string bootError() const = 0;

    virtual bool has(Capability capability) const = 0;

    // One key pressed and released. Keys are named as QEMU names them
    // ("a", "ret", "up", "backspace", "minus"), combinations joined with
    // '-' ("shift-a").
    virtual bool pressKey(const std::string& key) = 0;
    // Printable ASCII typed as a US keyboard would; '\n' is Enter.
    virtual bool typeText(const std::string& text) = 0;
    // Scan-code set 1 bytes straight into the keyboard controller
    // (Capability::ScanCodes).
    virtual bool sendScanCodes(const std::vector<uint8_t>& bytes) = 0;

    // The screen as the machine shows it now.
    virtual bool screendump(Image& image) = 0;

    // Every console line so far, tagged "NAME[TID] text"; kernel lines too.
    virtual std::vector<std::string> consoleLines() = 0;
    // True once a console line at index `from` or later matches the
    // regular expression (searched, not anchored), within the time given.
    virtual bool waitConsoleLine(const std::string& regex, int seconds, size_t from = 0) = 0;

    virtual StartResult start(const std::string& path) = 0;
    // The process table; STATE is "running", "blocked" / "receiving" or
    // "ended", STATUS the exit status or why the kernel ended it ("-" while
    // it runs).
    virtual std::vector<ProcessRow> processes() = 0;
    // The kernel log (system call 61 and what the kernel says itself), each
    // program's lines tagged "NAME[TID] text" (Capability::KernelLog).
    virtual std::vector<std::string> kernelLog() = 0;
    // The devices on PCI bus 0 (Capability::PciQuery).
    virtual std::vector<PciDevice> pciDevices() = 0;
    // A message to a program (tid in hex) from outside, its arguments as
    // numbers the machine reads ("7", "0x1f"); the program ended from
    // outside (Capability::OutsideMessages).
    virtual bool sendMessage(const std::string& tid, const std::string& code, const std::vector<std::string>& args) = 0;
    virtual bool killProgram(const std::string& tid) = 0;
    // Stops a program where it is (held) or lets it go on, so that a
    // screendump shows one moment of what it draws. The PC holds the whole
    // machine.
    virtual bool holdProgram(const std::string& tid, bool held) = 0;

    // The texts (tags removed) of the console lines of the program with
    // this name, in order.
    std::vector<std::string> programLines(const std::string& name);
    // The row of the process with this thread id or name (the last one of
    // that name); a row with state "absent" when there is none.
    ProcessRow process(const std::string& who);
    // Polls the process table until that process is in the state given.
    bool waitProcessState(const std::string& who, const std::string& state, int seconds);
    // Polls until that process has ended and the machine knows how (the
    // hosted kernel shows "?" until it has reaped it); its status, or ""
    // when it does not end in time.
    std::string waitEndStatus(const std::string& who, int seconds);
};

// A process that has been started and has not ended.
bool isAlive(const ProcessRow& row);

// Whether a line holds the text / matches the regular expression (searched).
bool anyContains(const std::vector<std::string>& lines, const std::string& text);
bool anyMatches(const std::vector<std::string>& lines, const std::string& regex);
// The regular expression with its first "TID" replaced by a thread id.
std::string withThread(std::string regex, const std::string& tid);

}  // namespace tarntest
