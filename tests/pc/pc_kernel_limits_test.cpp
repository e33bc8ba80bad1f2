// What a program cannot take from the PC kernel even when it asks for
// hardware access: the kernel's own I/O ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

namespace tarntest {
namespace {

constexpr int kSeconds = 120;

TEST(PcKernelLimits, PortAccessLeavesTheKernelItsOwnPorts) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const StartResult started = machine.start("/TESTS/port_guard");
    ASSERT_TRUE(started.ok) << started.error;
    const std::string tag = "^port_guard\\[" + started.tid + "\\] port_guard: ";
    ASSERT_TRUE(machine.waitConsoleLine(tag + "done: ", kSeconds)) << ::testing::PrintToString(machine.consoleLines());
    // The keyboard controller and PCI configuration stay open: the host
    // bridge is QEMU's i440FX, 8086:1237.
    EXPECT_EQ(machine.programLines("port_guard"),
              (std::vector<std::string>{"port_guard: open: keyboard controller status 1c, PCI 00:00.0 id 12378086",
                                        "port_guard: done: 23 of 23 kernel ports closed"}));
    const std::vector<std::string> log = machine.kernelLog();
    for (const char* port : {"20", "40", "70", "3f8", "2f8", "1ce", "92", "604", "c0"})
        EXPECT_TRUE(anyMatches(log, std::string("^port_guard_child\\[[0-9a-f]+\\] used port 0x") + port +
                                        " without I/O permission$"))
            << port << "\n" << ::testing::PrintToString(log);

    // The keyboard server, which reads its ports itself, still has them.
    const size_t from = machine.consoleLines().size();
    ASSERT_TRUE(machine.typeText("tape_demo\n"));
    EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", kSeconds, from));
}

}  // namespace
}  // namespace tarntest
