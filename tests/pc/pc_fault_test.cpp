// Programs that misbehave on the PC end alone: the kernel logs why, every
// other process goes on, and the shell still starts programs from the keys.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"

using tarntest::PcMachine;

namespace {

struct Misbehaviour {
    const char* program;
    const char* reason;  // a regular expression for the kernel log line; TID stands for the thread
};

const Misbehaviour kMisbehaviours[] = {
    {"port_toucher", "^port_toucher\\[TID\\] ended: general protection fault"},
    {"null_deref", "^null_deref\\[TID\\] ended: page fault at 0x00000000"},
    // The flooder ends by itself once it has sent its messages; the line is its own.
    {"key_flooder", "key_flooder: ends after [0-9]+ messages"},
};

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
        const tarntest::StartResult started = machine.start(std::string("/TESTS/") + m.program);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_TRUE(machine.waitProcessState(started.tid, "ended", 120));
        std::string reason = m.reason;
        const size_t tid = reason.find("TID");
        if (tid != std::string::npos) reason.replace(tid, 3, started.tid);
        const std::vector<std::string> log = machine.kernelLog();
        EXPECT_TRUE(anyMatches(log, reason)) << reason << "\n" << ::testing::PrintToString(log);
        EXPECT_FALSE(anyMatches(machine.programLines(m.program), "still running"));

        for (size_t i = 0; i < systemTids.size(); ++i) {
            const tarntest::ProcessRow row = machine.process(systemTids[i]);
            EXPECT_TRUE(row.state == "running" || row.state == "blocked") << system[i] << ": " << row.state;
        }
        const size_t from = machine.consoleLines().size();
        ASSERT_TRUE(machine.typeText("tape_demo\n"));
        EXPECT_TRUE(machine.waitConsoleLine("^tape_demo\\[[0-9a-f]+\\] zyxwvutsrqponmlkjihgfedcba$", 60, from));
    }
}

}  // namespace
