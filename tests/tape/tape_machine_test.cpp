// tape_demo on the Tarn machine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

namespace {

TEST(TapeMachine, PrintsItsTwoOutputsOneLineBreakApart) {
    tarntest::MachineSession machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const tarntest::MonitorAnswer started = machine.command("start /APPS/tape_demo");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_FALSE(started.resultCode() != "0") << started.text();
    // The answer to start is checked before the program's output is, so wait for its last line,
    // which leaves the two earlier ones on the console to read.
    ASSERT_TRUE(machine.waitOutput("^zyxwvutsrqponmlkjihgfedcba$", 10)) << machine.console();
    std::vector<std::string> lines;
    // Lines carry a prefix ending in "] ", cut off below; comparing the whole list also catches an
    // extra blank line between the outputs.
    std::istringstream in(machine.console("tape_demo"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"Hello, Tarn!", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                               "zyxwvutsrqponmlkjihgfedcba"}));
}

}  // namespace
