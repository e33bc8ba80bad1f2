// The shell on the PC, read from QEMU's screendumps: the band's message line
// for a missing program, and CHSH handing the console to VORMIX.EX2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pc/pc_machine.h"
#include "tests/shell/band_drawing.h"

using tarntest::PcMachine;

namespace {

// Screendumps of a machine under TCG on a busy host come slower than the
// hosted machine's framebuffer dumps.
constexpr int kBandSeconds = 60;

class PcShellTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }

    ::testing::AssertionResult bandShows(const std::string& input, int cursor, const std::string& message) {
        auto dump = [this](std::vector<uint32_t>& band, std::string& error) {
            tarntest::Image screen;
            if (!machine.screendump(screen)) {
                error = "screendump failed";
                return false;
            }
            if (!shelltest::readBand(screen, band)) {
                error = "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height);
                return false;
            }
            return true;
        };
        return shelltest::bandShows(dump, input, cursor, message, kBandSeconds);
    }

    PcMachine machine;
};

TEST_F(PcShellTest, AMissingProgramShowsFileNotFound) {
    tarntest::Image screen;
    ASSERT_TRUE(machine.screendump(screen));
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    EXPECT_TRUE(bandShows("", 0, ""));
    ASSERT_TRUE(machine.typeText("nosuch\n"));
    EXPECT_TRUE(bandShows("", 0, "File not found"));
}

TEST_F(PcShellTest, ChshHandsTheConsoleToVormix) {
    // Typed as single key events this time, each one down and up.
    for (const char* key : {"c", "h", "s", "h"}) {
        ASSERT_TRUE(machine.qmp().keyEvent(key, true).ok);
        ASSERT_TRUE(machine.qmp().keyEvent(key, false).ok);
    }
    ASSERT_TRUE(bandShows("chsh", 4, ""));
    ASSERT_TRUE(machine.pressKey("ret"));

    EXPECT_TRUE(machine.waitProcessState("shell_server", "ended", 60))
        << ::testing::PrintToString(machine.testCommand("ps").lines);
    const tarntest::ProcessRow vormix = machine.process("VORMIX.EX2");
    EXPECT_TRUE(vormix.state == "running" || vormix.state == "blocked") << vormix.state;

    // The new shell has the keys now.
    ASSERT_TRUE(machine.typeText("ab"));
    ASSERT_TRUE(machine.pressKey("left"));
    EXPECT_TRUE(bandShows("ab", 1, ""));
    ASSERT_TRUE(machine.pressKey("ret"));
    EXPECT_TRUE(bandShows("", 0, "File not found"));
}

}  // namespace
