// The system's programs on the PC: tape_demo typed into the shell with
// QEMU's key events, pci_probe against QEMU's own view of the PCI bus, the
// keyboard server's shared-text message.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::PcMachine;

namespace {

class PcProgramsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    PcMachine machine;
};

TEST_F(PcProgramsTest, TapeDemoTypedInTheShellPrintsItsThreeLines) {
    ASSERT_TRUE(machine.typeText("tape_demo\n"));
    ASSERT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", 60))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_EQ(machine.programLines("tape_demo"),
              (std::vector<std::string>{"Hello, Tarn!", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "zyxwvutsrqponmlkjihgfedcba"}));
}

// The lines pci_probe must print for the network card as QEMU reports it:
// its slot, base address register 0 with its flag bits (bit 0 for an I/O
// range) and its interrupt line.
std::vector<std::string> expectedCardLines(const nlohmann::json& buses) {
    for (const nlohmann::json& bus : buses) {
        if (bus.value("bus", -1) != 0) continue;
        for (const nlohmann::json& device : bus["devices"]) {
            if (device["id"].value("vendor", 0) != 0x10EC || device["id"].value("device", 0) != 0x8029) continue;
            unsigned bar0 = 0;
            for (const nlohmann::json& region : device["regions"])
                if (region.value("bar", -1) == 0)
                    bar0 = region.value("address", 0u) | (region.value("type", "") == "io" ? 1u : 0u);
            char base[32], irq[32];
            snprintf(base, sizeof base, "BaseAd=%x", bar0);
            snprintf(irq, sizeof irq, "IrqLine=%x", device.value("irq", 0u));
            return {"DeviceNo=" + std::to_string(device.value("slot", -1)), base, irq};
        }
    }
    return {};
}

TEST_F(PcProgramsTest, PciProbeFindsTheNetworkCardWhereQemuHasItAndNotTheOther) {
    ASSERT_TRUE(machine.has(tarntest::Capability::PciQuery));
    const tarntest::QmpReply pci = machine.qmp().execute("query-pci");
    ASSERT_TRUE(pci.ok) << pci.error;
    std::vector<std::string> expected = expectedCardLines(pci.value);
    ASSERT_EQ(expected.size(), 3u) << pci.value.dump(2);
    EXPECT_EQ(expected[0], "DeviceNo=3");
    expected.push_back("Device Not Exist!! ");

    const tarntest::StartResult started = machine.start("/APPS/pci_probe");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^pci_probe\\[" + started.tid + "\\] Device Not Exist!! $", 60))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_EQ(machine.programLines("pci_probe"), expected);
    EXPECT_TRUE(machine.waitProcessState(started.tid, "ended", 30));
}

TEST_F(PcProgramsTest, TheKeyboardServerPrintsATextHandedOverInASharedRegion) {
    const tarntest::StartResult started = machine.start("/TESTS/share_sender");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine.waitConsoleLine("^share_sender\\[" + started.tid + "\\] share_sender: sent, result 0$", 60));
    EXPECT_TRUE(machine.waitConsoleLine("^keyboard_server\\[[0-9a-f]+\\] \\[share!\\]a text from share_sender$", 60))
        << ::testing::PrintToString(machine.consoleLines());
}

}  // namespace
