// What a machine test needs from a running Tarn machine, whichever machine
// it is: keys, screens, console lines, starting programs and the process
// table. The QEMU PC implements it (PcMachine); a hosted implementation can
// sit on the Tarn machine's monitor.
#pragma once

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace tarntest {

// What not every machine has; a test that needs one asks first.
enum class Capability {
    ScanCodes,  // raw keyboard-controller bytes
    KernelLog,  // the kernel log as lines
    PciQuery,   // the emulator's own view of the PCI bus
};

struct StartResult {
    bool ok = false;
    std::string tid;    // hex, when started
    std::string error;  // why not
};

class MachineDriver {
public:
    virtual ~MachineDriver() = default;

    virtual bool has(Capability capability) const = 0;

    // One key pressed and released. Keys are named as QEMU names them
    // ("a", "ret", "up", "backspace", "minus"), combinations joined with
    // '-' ("shift-a").
    virtual bool pressKey(const std::string& key) = 0;
    // Printable ASCII typed as a US keyboard would; '\n' is Enter.
    virtual bool typeText(const std::string& text) = 0;

    // The screen as the machine shows it now.
    virtual bool screendump(Image& image) = 0;

    // Every console line so far, tagged "NAME[TID] text"; kernel lines too.
    virtual std::vector<std::string> consoleLines() = 0;
    // True once a console line at index `from` or later matches the
    // regular expression (searched, not anchored), within the time given.
    virtual bool waitConsoleLine(const std::string& regex, int seconds, size_t from = 0) = 0;

    virtual StartResult start(const std::string& path) = 0;
    virtual std::vector<ProcessRow> processes() = 0;
    virtual std::vector<std::string> kernelLog() = 0;

    // The texts (tags removed) of the console lines of the program with
    // this name, in order.
    std::vector<std::string> programLines(const std::string& name);
    // The row of the process with this thread id or name (the last one of
    // that name); a row with state "absent" when there is none.
    ProcessRow process(const std::string& who);
    // Polls the process table until that process is in the state given.
    bool waitProcessState(const std::string& who, const std::string& state, int seconds);
};

}  // namespace tarntest
