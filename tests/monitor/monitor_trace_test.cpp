// `trace start` / `trace stop FILE` on a booted machine: the trace of
// typing a command shows the key reaching the shell and the shell starting
// the program; a file that cannot be written keeps the trace.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/machine/machine_session.h"
#include "tests/machine/trace_check.h"

namespace {

using tarntest::MachineSession;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MonitorTraceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    MachineSession machine;
};

TEST_F(MonitorTraceTest, TypingACommandShowsTheKeysPathToTheLaunch) {
    ASSERT_TRUE(machine.command("trace start").ok);
    ASSERT_TRUE(machine.command("type tape_demo\\n").ok);
    ASSERT_TRUE(machine.waitOutput("^tape_demo\\[[0-9a-f]+\\] zyxw", 30));
    const std::string file = machine.tempPath("typed.json");
    const tarntest::MonitorAnswer stop = machine.command("trace stop " + file);
    ASSERT_TRUE(stop.ok) << stop.error;
    ASSERT_EQ(stop.lines.size(), 1u);
    EXPECT_NE(stop.lines[0].find(" lost to a full buffer"), std::string::npos) << stop.lines[0];
    EXPECT_EQ(tarntest::typedLaunchProblem(fileText(file), "tape_demo"), "");
    // Stopped: nothing more to stop.
    EXPECT_FALSE(machine.command("trace stop " + file).ok);
}

TEST_F(MonitorTraceTest, AStopThatCannotWriteKeepsTheTraceForTheNext) {
    ASSERT_TRUE(machine.command("trace start").ok);
    ASSERT_TRUE(machine.command("start tape_demo").ok);
    ASSERT_TRUE(machine.waitOutput("zyxw", 30));
    const tarntest::MonitorAnswer failed = machine.command("trace stop " + machine.tempPath("no-such-folder/t.json"));
    ASSERT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("the trace is kept"), std::string::npos) << failed.error;
    const std::string file = machine.tempPath("kept.json");
    ASSERT_TRUE(machine.command("trace stop " + file).ok);
    bool started = false;
    for (const auto& [tid, name] : tarntest::traceTracks(fileText(file)))
        started = started || name.rfind("tape_demo[", 0) == 0;
    EXPECT_TRUE(started);
}

}  // namespace
