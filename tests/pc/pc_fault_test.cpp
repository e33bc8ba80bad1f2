// Programs that misbehave on the PC end alone: the kernel logs why, every
// other process goes on, and keys typed meanwhile still start programs from
// the shell.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::PcMachine;

namespace {

// Regular expressions; TID stands for the program's thread.
struct Misbehaviour {
    const char* program;
    const char* firstLine;  // its console line before it misbehaves
    const char* reason;     // the kernel log's line on its end
};

const Misbehaviour kMisbehaviours[] = {
    {"port_toucher", "reading port", "^port_toucher\\[TID\\] ended: general protection fault$"},
    {"null_deref", "reading address 0", "^null_deref\\[TID\\] ended: page fault at 0x00000000$"},
    // The flooder ends by itself after a few seconds; the line is its own.
    {"key_flooder", "flooding keyboard_server",
     "^key_flooder\\[TID\\] key_flooder: ends after [0-9]+ messages, [0-9]+ refused by a full mailbox$"},
};

std::string withThread(std::string regex, const std::string& tid) {
    const size_t at = regex.find("TID");
    if (at != std::string::npos) regex.replace(at, 3, tid);
    return regex;
}

bool anyMatches(const std::vector<std::string>& lines, const std::string& regex) {
    const std::regex pattern(regex);
    for (const std::string& line : lines)
        if (std::regex_search(line, pattern)) return true;
    return false;
}

TEST(PcFaults, EachMisbehavingProgramEndsAloneAndTheShellGoesOn) {
    PcMachine machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const char* const system[] = {"MONITOR.BIN", "keyboard_server", "shell_server"};
    std::vector<std::string> systemTids;
    for (const char* name : system) systemTids.push_back(machine.process(name).tid);

    for (const Misbehaviour& m : kMisbehaviours) {
        SCOPED_TRACE(m.program);
        const size_t from = machine.consoleLines().size();
        const tarntest::StartResult started = machine.start(std::string("/TESTS/") + m.program);
        ASSERT_TRUE(started.ok) << started.error;
        const std::string tag = std::string("^") + m.program + "\\[" + started.tid + "\\] " + m.program + ": ";
        ASSERT_TRUE(machine.waitConsoleLine(tag + m.firstLine, 60, from));
        ASSERT_TRUE(machine.typeText("tape_demo\n"));

        EXPECT_TRUE(machine.waitProcessState(started.tid, "ended", 120));
        const std::vector<std::string> log = machine.kernelLog();
        const std::string reason = withThread(m.reason, started.tid);
        EXPECT_TRUE(anyMatches(log, reason)) << reason << "\n" << ::testing::PrintToString(log);
        EXPECT_FALSE(anyMatches(machine.programLines(m.program), "still running"));
        EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", 60, from));
        for (size_t i = 0; i < systemTids.size(); ++i) {
            const tarntest::ProcessRow row = machine.process(systemTids[i]);
            EXPECT_TRUE(row.state == "running" || row.state == "blocked") << system[i] << ": " << row.state;
        }
    }
}

}  // namespace
