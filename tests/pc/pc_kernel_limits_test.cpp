// What a program cannot take from the PC kernel: the machine, by writing
// more console output than COM1 sends; the kernel's own I/O ports, even
// when it asks for hardware access; another program's shared regions, or
// all of them; more than its share of process slots and memory; running
// what is not code, or writing code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

namespace tarntest {
namespace {

constexpr int kSeconds = 120;

// The machine goes on after the attack: the shell still starts a program.
void expectTheShellStartsAProgram(PcMachine& machine) {
    const size_t from = machine.consoleLines().size();
    ASSERT_TRUE(machine.typeText("tape_demo\n"));
    EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", kSeconds, from));
}

// Each byte of the flood either reaches COM1 in its line or is counted in
// the marker.
TEST(PcKernelLimits, AFloodOfConsoleOutputIsCutWithAMarker) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const StartResult started = machine.start("/TESTS/console_flood");
    ASSERT_TRUE(started.ok) << started.error;
    constexpr unsigned kWritten = 1048567;  // 80659 lines of 13 bytes
    ASSERT_TRUE(machine.waitConsoleLine("^console_flood\\[" + started.tid + "\\] console_flood: one write of " +
                                            std::to_string(kWritten) + " bytes gave 0$",
                                        kSeconds))
        << machine.programLines("console_flood").size() << " lines";
    const std::regex floodLine("^flood [0-9]{6}$"), marker("^\\(([0-9]+) bytes of console output cut\\)$");
    unsigned shown = 0, cut = 0, markers = 0;
    for (const std::string& text : machine.programLines("console_flood")) {
        std::smatch m;
        if (std::regex_match(text, floodLine)) {
            shown += text.size() + 1;
        } else if (std::regex_match(text, m, marker)) {
            cut += static_cast<unsigned>(std::stoul(m[1]));
            ++markers;
        }
    }
    EXPECT_EQ(markers, 1u);
    EXPECT_GT(shown, 0u);
    EXPECT_GT(cut, kWritten / 2);
    EXPECT_EQ(shown + cut, kWritten);

    // The machine goes on, and so does its console.
    expectTheShellStartsAProgram(machine);
}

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
        EXPECT_TRUE(anyMatches(
            log, std::string("^port_guard_child\\[[0-9a-f]+\\] used port 0x") + port + " without I/O permission$"))
            << port << "\n"
            << ::testing::PrintToString(log);

    // The keyboard server, which reads its ports itself, still has them.
    expectTheShellStartsAProgram(machine);
}

// Handles are not sequential and none near a program's own (or among the
// small numbers) names a region; a program's 16 are all it gets, and its
// bytes are capped; what children made goes when they end, or when the
// last program that mapped it unmaps it, so twenty in turn each get their
// full share.
TEST(PcKernelLimits, SharedRegionsCannotBeGuessedNorFillTheMachine) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const StartResult started = machine.start("/TESTS/region_prober");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^region_prober\\[" + started.tid + "\\] region_prober: [0-9]+ of 20 children",
                                        kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    const std::vector<std::string> lines = machine.programLines("region_prober");
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "region_prober: 16 made, the next refused, 0 handles one above the last");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("region_prober: 0 of [0-9]+ guessed handles named a region")))
        << lines[1];
    EXPECT_EQ(lines[2],
              "region_prober: 20 of 20 children made 16 regions (1 of 16 MiB); 20 gone with their last holder");
}

// Sixteen live children, then the launcher's "too many programs" (6); the
// kernel log says why, once.
TEST(PcKernelLimits, AProgramStartsAtMostSixteenLivePrograms) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const StartResult started = machine.start("/TESTS/child_hog");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^child_hog\\[" + started.tid + "\\] child_hog: 16 started, then code 6 and 6$",
                                        kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    const std::vector<std::string> log = machine.kernelLog();
    const std::string why = "^child_hog\\[" + started.tid +
                            "\\] may not start /TESTS/sleeper: 16 live programs of its own$";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) { return std::regex_match(l, std::regex(why)); }),
              1)
        << ::testing::PrintToString(log);
    expectTheShellStartsAProgram(machine);
}

// A chain of starts stops short of the slots kept for the boot servers, so
// the shell can start programs after it.
TEST(PcKernelLimits, AChainOfStartsLeavesTheShellRoom) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    ASSERT_TRUE(machine.start("/TESTS/spawn_chain").ok);
    ASSERT_TRUE(machine.waitConsoleLine("^spawn_chain\\[[0-9a-f]+\\] spawn_chain: the next link refused with code 6$",
                                        kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_TRUE(anyMatches(machine.kernelLog(),
                           "^spawn_chain\\[[0-9a-f]+\\] may not start /TESTS/spawn_chain: "
                           "the last 8 process slots are kept for the boot servers$"))
        << ::testing::PrintToString(machine.kernelLog());
    expectTheShellStartsAProgram(machine);
}

// A heap stops at 64 MiB, a new past it ends its program "out of memory",
// and the next program still has memory.
TEST(PcKernelLimits, AHeapStopsAtItsCap) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const StartResult started = machine.start("/TESTS/heap_hog");
    ASSERT_TRUE(started.ok) << started.error;
    const std::regex grewLine("^heap_hog\\[" + started.tid + "\\] heap_hog: grew ([0-9]+) KiB more$");
    ASSERT_TRUE(machine.waitConsoleLine("^heap_hog\\[" + started.tid + "\\] heap_hog: grew", kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    unsigned grew = 0;
    for (const std::string& line : machine.consoleLines()) {
        std::smatch m;
        if (std::regex_match(line, m, grewLine)) grew = static_cast<unsigned>(std::stoul(m[1]));
    }
    // What the runtime took before is part of the 64 MiB.
    EXPECT_GT(grew, 60u << 10);
    EXPECT_LE(grew, 64u << 10);
    EXPECT_TRUE(anyMatches(machine.kernelLog(), "^heap_hog\\[" + started.tid + "\\] heap refused past 64 MiB$"))
        << ::testing::PrintToString(machine.kernelLog());
    // The program says what it asked for, and the kernel why it ended.
    EXPECT_TRUE(machine.waitConsoleLine(
        "^heap_hog\\[" + started.tid + "\\] ERROR: out of memory \\(8388608 bytes asked for\\)$", kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    bool ended = false;
    for (int i = 0; i < 50 && !ended; ++i) {
        ended = anyMatches(machine.kernelLog(), "^heap_hog\\[" + started.tid + "\\] ended: out of memory$");
        if (!ended) usleep(100000);
    }
    EXPECT_TRUE(ended) << ::testing::PrintToString(machine.kernelLog());
    EXPECT_FALSE(anyMatches(machine.consoleLines(), "^heap_hog\\[" + started.tid + "\\] heap_hog: new still gave"));
    expectTheShellStartsAProgram(machine);
}

// With PAE and NX each child that runs its stack, heap, data or a shared
// region, or writes its code, ends with a page fault at that address.
TEST(PcKernelLimits, OnlyCodeRunsAndCodeIsNotWritten) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(anyMatches(machine.kernelLog(), "^paging: PAE with NX"));
    const StartResult started = machine.start("/TESTS/nx_probe");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^nx_probe\\[" + started.tid + "\\] nx_probe: done: ", kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    const std::vector<std::string> lines = machine.programLines("nx_probe");
    EXPECT_EQ(lines.back(), "nx_probe: done: 5 of 5 ended by the kernel") << ::testing::PrintToString(lines);
    const std::vector<std::string> log = machine.kernelLog();
    const std::regex childLine("^nx_probe: [a-z ]+ in nx_probe_child\\[([0-9a-f]+)\\]$");
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, childLine)) continue;
        EXPECT_TRUE(anyMatches(log, "^nx_probe_child\\[" + m[1].str() + "\\] ended: page fault at 0x"))
            << line << "\n"
            << ::testing::PrintToString(log);
    }
    expectTheShellStartsAProgram(machine);
}

// A processor without NX gets the 32-bit paging, which says so; code is
// still not writable.
TEST(PcKernelLimits, WithoutNxTheKernelSaysSo) {
    PcBootOptions options;
    options.cpu.clear();
    PcMachine machine(options);
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(anyMatches(machine.kernelLog(), "^paging: 32-bit, the processor has no PAE with NX"));
    const StartResult started = machine.start("/TESTS/nx_probe");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine.waitConsoleLine("^nx_probe\\[" + started.tid + "\\] nx_probe: done: ", kSeconds))
        << ::testing::PrintToString(machine.consoleLines());
    EXPECT_TRUE(anyMatches(machine.programLines("nx_probe"), "^nx_probe: write code in nx_probe_child\\[[0-9a-f]+\\]$"))
        << ::testing::PrintToString(machine.programLines("nx_probe"));
    expectTheShellStartsAProgram(machine);
}

}  // namespace
}  // namespace tarntest
