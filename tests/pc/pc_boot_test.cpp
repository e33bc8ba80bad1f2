// What only the PC shows of its boot and its kernel log: the kernel's first
// line on COM1, kernel-log lines on the console marked as the kernel's, and
// the kernel's own check program. The boot itself, the launcher and
// TARNLIBC's logprintf are checked on every machine (machine_suite.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::PcMachine;

namespace {

class PcBootTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    PcMachine machine;
};

TEST_F(PcBootTest, TheKernelSpeaksFirstAndItsLogIsOnTheConsole) {
    const std::vector<std::string> console = machine.consoleLines();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.front(), "kernel: Tarn PC kernel booting");

    const size_t from = console.size();
    const tarntest::StartResult started = machine.start("/TESTS/log_writer");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine.waitConsoleLine(
        "^kernel: log_writer\\[" + started.tid + "\\] log_writer: 2 \\+ 3 = 5 through TARNLIBC$", 60, from))
        << ::testing::PrintToString(machine.consoleLines());
}

// The kernel's own check program: bad pointers, the mailbox bound, message
// order, IRQ line ownership, the launcher's codes, the heap, shared regions.
TEST_F(PcBootTest, TheKernelCallsCheckProgramPassesEveryCheck) {
    const size_t from = machine.consoleLines().size();
    const tarntest::StartResult started = machine.start("/TESTS/kernel_calls");
    ASSERT_TRUE(started.ok) << started.error;
    const std::string tag = "^kernel_calls\\[" + started.tid + "\\] kernel_calls: ";
    ASSERT_TRUE(machine.waitConsoleLine(tag + "(all [0-9]+ checks passed|[0-9]+ of [0-9]+ checks failed)$", 120, from))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_TRUE(machine.waitConsoleLine(tag + "all [0-9]+ checks passed$", 1, from))
        << ::testing::PrintToString(machine.programLines("kernel_calls"));
}

}  // namespace
