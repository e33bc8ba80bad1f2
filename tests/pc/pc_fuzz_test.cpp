// The system-call fuzzer on the PC (programs/syscall_fuzz.cpp): tens of
// thousands of random int 0x80 calls, children started until the process
// table is full, and a child per forbidden ring-3 instruction. The kernel must come through it: the fuzzer's end reported,
// every call it could check answered right, each child ended with its
// reason, and afterwards the test console, the shell and the launcher as
// they were.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::anyMatches;
using tarntest::PcMachine;

namespace {

// How the kernel log must give each child's end (after "ended: ").
const std::map<std::string, std::string> kChildReasons = {
    {"cli", "general protection fault"},
    {"hlt", "general protection fault"},
    {"port_in", "general protection fault"},
    {"port_out", "general protection fault"},
    {"kernel_write", "page fault at 0x00100000"},
    {"cli_with_io", "general protection fault"},
    {"lidt", "general protection fault"},
    {"mov_cr3", "general protection fault"},
    {"int_0d", "general protection fault"},
    {"int_21", "general protection fault"},
    {"int_90", "(general protection fault|segment not present)"},
    {"kernel_segment", "general protection fault"},
    {"far_call_kernel", "general protection fault"},
    {"ud2", "invalid opcode"},
    {"kernel_stack", "page fault at 0x000ffffc"},
    {"no_stack", "page fault at 0xfffffffc"},
};

TEST(PcFuzz, TheKernelComesThroughTheSystemCallFuzzer) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const tarntest::StartResult started = machine.start("/TESTS/syscall_fuzz");
    ASSERT_TRUE(started.ok) << started.error;
    const std::string tid = started.tid;

    // Its end: it finishes with its summary, or the kernel ends it and says why.
    const std::string tag = "^syscall_fuzz\\[" + tid + "\\] syscall_fuzz: ";
    ASSERT_TRUE(machine.waitProcessState(tid, "ended", 240))
        << "still " << machine.process(tid).state << "\n"
        << ::testing::PrintToString(machine.programLines("syscall_fuzz"));
    const std::vector<std::string> log = machine.kernelLog();
    const bool finished = machine.waitConsoleLine(tag + "done: ", 10);
    const bool endedWithReason = anyMatches(log, "^syscall_fuzz\\[" + tid + "\\] ended: ");
    ASSERT_TRUE(finished || endedWithReason) << ::testing::PrintToString(log);
    EXPECT_FALSE(anyMatches(machine.consoleLines(), "^kernel: panic")) << ::testing::PrintToString(log);

    // What it found.
    EXPECT_TRUE(finished) << "ended by the kernel: " << ::testing::PrintToString(log);
    EXPECT_TRUE(machine.waitConsoleLine(tag +
                                            "done: [0-9]+ calls \\(seed [0-9a-f]+\\), 0 wrong answers, 0 registers "
                                            "changed, " +
                                            std::to_string(kChildReasons.size()) + " of " +
                                            std::to_string(kChildReasons.size()) +
                                            " children ended, 0 found their IRQ line held$",
                                        1))
        << ::testing::PrintToString(machine.programLines("syscall_fuzz"));
    // The crowd: children up to a program's cap of 16 live ones, each ended,
    // and the launcher's "too many programs" (6) for the one too many.
    const std::regex crowdLine("^syscall_fuzz: crowd of ([0-9]+), then the launcher gave 6; \\1 ended$");
    int crowd = 0;
    for (const std::string& line : machine.programLines("syscall_fuzz")) {
        std::smatch m;
        if (std::regex_match(line, m, crowdLine)) crowd = std::stoi(m[1].str());
    }
    EXPECT_EQ(crowd, 16) << ::testing::PrintToString(machine.programLines("syscall_fuzz"));

    const std::regex childLine("^syscall_fuzz: fault ([a-z0-9_]+) in ring3_fault\\[([0-9a-f]+)\\]$");
    size_t children = 0;
    for (const std::string& line : machine.programLines("syscall_fuzz")) {
        std::smatch m;
        if (!std::regex_match(line, m, childLine)) continue;
        ++children;
        const auto reason = kChildReasons.find(m[1].str());
        ASSERT_NE(reason, kChildReasons.end()) << line;
        const std::string expected = "^ring3_fault\\[" + m[2].str() + "\\] ended: " + reason->second + "$";
        EXPECT_TRUE(anyMatches(log, expected)) << expected;
    }
    EXPECT_EQ(children, kChildReasons.size());
    EXPECT_TRUE(machine.programLines("ring3_fault").empty())
        << ::testing::PrintToString(machine.programLines("ring3_fault"));

    // The kernel still answers, the servers still run, the shell still
    // takes keys and starts programs.
    for (const char* name : {"MONITOR.BIN", "keyboard_server", "shell_server"})
        EXPECT_TRUE(tarntest::isAlive(machine.process(name))) << name;
    const size_t from = machine.consoleLines().size();
    ASSERT_TRUE(machine.typeText("tape_demo\n"));
    EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", 60, from))
        << ::testing::PrintToString(machine.consoleLines());
}

}  // namespace
