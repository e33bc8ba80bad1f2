// The Tarn PC boots in QEMU: the kernel's first line, the boot list's
// servers as processes, the test console's start and its errors, and the
// kernel log reached from TARNLIBC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::PcMachine;

namespace {

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class PcBootTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    PcMachine machine;
};

TEST_F(PcBootTest, BootsWithTheServersOfTheBootList) {
    const std::vector<std::string> console = machine.consoleLines();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.front(), "kernel: Tarn PC kernel booting");
    EXPECT_TRUE(anyContains(console, "MONITOR.BIN: boot finished"));

    const tarntest::ProcessRow monitor = machine.process("MONITOR.BIN");
    EXPECT_EQ(monitor.tid, "1");
    for (const char* name : {"MONITOR.BIN", "keyboard_server", "shell_server"}) {
        const tarntest::ProcessRow row = machine.process(name);
        EXPECT_TRUE(row.state == "running" || row.state == "blocked") << name << ": " << row.state;
    }
}

TEST_F(PcBootTest, StartFindsProgramsCaseInsensitivelyAndOnlyInTheRoot) {
    const tarntest::StartResult started = machine.start("/apps/TAPE_DEMO");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[" + started.tid + "\\] zyxwvutsrqponmlkjihgfedcba$", 60))
        << machine.consoleLines().size() << " console lines";

    // What the launcher answers for a name that is not there (1).
    struct Case {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"/APPS/nosuch", "1"},
        {"/APPS/../SERVERS/keyboard_server", "1"},
        {"/../../etc/passwd", "1"},
    };
    for (const Case& c : cases) {
        const tarntest::StartResult refused = machine.start(c.path);
        EXPECT_FALSE(refused.ok) << c.path;
        EXPECT_EQ(refused.error, c.error) << c.path;
    }
}

TEST_F(PcBootTest, LogprintfOfANativeProgramReachesTheKernelLog) {
    const size_t from = machine.consoleLines().size();
    const tarntest::StartResult started = machine.start("/TESTS/log_writer");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^log_writer\\[" + started.tid + "\\] log_writer: syscall_log_print gave 0$",
                                        60, from));
    const std::vector<std::string> log = machine.kernelLog();
    EXPECT_TRUE(anyContains(log, "log_writer: 2 + 3 = 5 through TARNLIBC")) << ::testing::PrintToString(log);
    EXPECT_TRUE(anyContains(log, "log_writer: system call 61 itself")) << ::testing::PrintToString(log);
    // The kernel log is on the console as well, marked as the kernel's.
    EXPECT_TRUE(machine.waitConsoleLine("^kernel: .*log_writer: 2 \\+ 3 = 5 through TARNLIBC", 10, from));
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
