// What only the hosted machine's options give its PCI bus: refused device
// options, and the host's own devices. pci_probe on the default and on
// chosen boards runs on both machines (tests/pc/machine_suite.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace {

using tarntest::MachineSession;

// The text of each console line of pci_probe, without its tag.
std::vector<std::string> probeLines(MachineSession& machine) {
    // Console lines without "] " are dropped, and each cut is at the first "] ", so "[x]
    // DeviceNo=3" becomes "DeviceNo=3". Trailing spaces survive, which the expected "Device Not
    // Exist!! " depends on.
    std::vector<std::string> lines;
    std::istringstream in(machine.console("pci_probe"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tagEnd = line.find("] ");
        if (tagEnd != std::string::npos) lines.push_back(line.substr(tagEnd + 2));
    }
    return lines;
}

// Starts pci_probe, waits for it to end and gives its output lines; the
// exit status must be 0.
std::vector<std::string> runProbe(MachineSession& machine) {
    const tarntest::MonitorAnswer started = machine.command("start /APPS/pci_probe");
    EXPECT_TRUE(started.ok) << started.error;
    EXPECT_FALSE(started.resultCode() != "0") << started.text();
    // The wait has to come before the console is read, or the lines could be collected while the
    // program is still printing. On a mismatch the process list goes into the failure text.
    EXPECT_EQ(machine.waitExitStatus("pci_probe", 5), "0") << machine.command("info processes").text();
    return probeLines(machine);
}

TEST(PciMachine, ABadDeviceOptionStopsTheBoot) {
    // Slot 40 in hexadecimal is 64, past the 31 that a five-bit PCI device number can hold. The
    // error text must name the option.
    MachineSession machine({"--pci-device", "40:10ec:8029"}, 10);
    EXPECT_FALSE(machine.booted());
    EXPECT_NE(machine.bootError().find("--pci-device"), std::string::npos) << machine.bootError();
}

TEST(PciMachine, TheHostsDevicesCanBeProbed) {
    MachineSession machine({"--pci-from-host"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const tarntest::MonitorAnswer info = machine.command("info pci");
    EXPECT_TRUE(info.ok) << info.error;
    const std::vector<std::string> lines = runProbe(machine);
    // Whatever the host has: each search gives its three lines or the one.
    size_t searches = 0;
    // The loop header counts searches while the body moves i, by one line for a miss and by three
    // for a hit.
    for (size_t i = 0; i < lines.size(); ++searches) {
        if (lines[i] == "Device Not Exist!! ") {
            ++i;
        } else {
            // A hit needs two more lines after this one. The assertion leaves the test before
            // lines[i + 1] or lines[i + 2] could be read past the end.
            ASSERT_LE(i + 3, lines.size());
            EXPECT_EQ(lines[i].rfind("DeviceNo=", 0), 0u) << lines[i];
            EXPECT_EQ(lines[i + 1].rfind("BaseAd=", 0), 0u) << lines[i + 1];
            EXPECT_EQ(lines[i + 2].rfind("IrqLine=", 0), 0u) << lines[i + 2];
            i += 3;
        }
    }
    // Empty output also fails here, because the loop then never runs and searches stays 0.
    EXPECT_EQ(searches, 2u);
}

}  // namespace
