// The shell on the running machine: typed lines start programs, the message
// line and the history show on the framebuffer, CHSH hands the console over.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"
#include "tests/shell/band_drawing.h"

using namespace shelltest;
using tarntest::MachineSession;

namespace {

// The band of a framebuffer dump.
bool dumpBand(MachineSession& machine, std::vector<uint32_t>& band, std::string& error) {
    const std::string file = machine.tempPath("band.png");
    const auto answer = machine.command("fbdump " + file);
    tarntest::Image image;
    if (!answer.ok || !tarntest::readPng(file, image) || !readBand(image, band)) {
        error = "fbdump failed: " + answer.error;
        return false;
    }
    return true;
}

::testing::AssertionResult bandShows(MachineSession& machine, const std::string& input, int cursor,
                                     const std::string& message) {
    return shelltest::bandShows(
        [&machine](std::vector<uint32_t>& band, std::string& error) { return dumpBand(machine, band, error); }, input,
        cursor, message);
}

// The build's root folder with the test's application in "/APPS" (test
// programs live in "/TESTS" there, out of the shell's reach): its servers and
// applications linked (or copied) into a temporary folder.
std::string layOutRoot() {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/tarn-shell-root-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    const std::string root = pattern, build = MachineSession::rootDir();
    auto place = [](const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::remove(to, error);  // a file of the same name laid out before
        fs::create_hard_link(from, to, error);
        if (error) fs::copy_file(from, to);
    };
    for (const char* folder : {"SERVERS", "APPS"}) {
        fs::create_directories(root + "/" + folder);
        for (const fs::directory_entry& e : fs::directory_iterator(build + "/" + folder))
            if (e.is_regular_file()) place(e.path(), root + "/" + folder + "/" + e.path().filename().string());
    }
    place(build + "/TESTS/shell_probe", root + "/APPS/shell_probe");
    return root;
}

class ShellMachineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { root_ = layOutRoot(); }
    static void TearDownTestSuite() {
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    // The monitor types the rest of the line; a backslash-n in it is Enter.
    void type(const std::string& text) { ASSERT_TRUE(machine.command("type " + text).ok); }
    // STATE and STATUS of the process with this name, from "info processes".
    std::string stateOf(const std::string& name) {
        std::istringstream lines(machine.command("info processes").text());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string tid, processName, state, pid, status;
            fields >> tid >> processName >> state >> pid >> status;
            if (processName == name) return state + " " + status;
        }
        return "absent";
    }
    static std::string root_;
    MachineSession machine{{"--root", root_}};
};

std::string ShellMachineTest::root_;

TEST_F(ShellMachineTest, StartsProgramsShowsResultsAndRecallsLines) {
    EXPECT_TRUE(bandShows(machine, "", 0, ""));

    type("shell_probe\\n");
    EXPECT_TRUE(machine.waitOutput("shell probe ran"));
    EXPECT_TRUE(bandShows(machine, "", 0, "Command excute"));

    type("tape_demo\\n");
    EXPECT_TRUE(machine.waitOutput("^tape_demo\\[")) << machine.console();
    EXPECT_TRUE(bandShows(machine, "", 0, "Command excute"));

    type("nosuch\\n");
    EXPECT_TRUE(bandShows(machine, "", 0, "File not found"));

    ASSERT_TRUE(machine.command("sendkey up").ok);
    EXPECT_TRUE(bandShows(machine, "nosuch", 6, "File not found"));
    ASSERT_TRUE(machine.command("sendkey up").ok);
    EXPECT_TRUE(bandShows(machine, "tape_demo", 9, "File not found"));
    ASSERT_TRUE(machine.command("sendkey up").ok);
    EXPECT_TRUE(bandShows(machine, "shell_probe", 11, "File not found"));
    ASSERT_TRUE(machine.command("sendkey left").ok);
    ASSERT_TRUE(machine.command("sendkey backspace").ok);
    EXPECT_TRUE(bandShows(machine, "shell_proe", 9, "File not found"));
}

TEST_F(ShellMachineTest, ChshHandsTheConsoleToANewShell) {
    type("chsh\\n");
    // The old shell ends with status 0 once the new one is ready.
    bool handedOver = false;
    for (int attempt = 0; attempt < 100 && !handedOver; ++attempt) {
        handedOver = stateOf("shell_server") == "ended 0" && stateOf("VORMIX.EX2").rfind("ended", 0) != 0;
        if (!handedOver) usleep(100 * 1000);
    }
    EXPECT_TRUE(handedOver) << machine.command("info processes").text();

    type("ab");
    ASSERT_TRUE(machine.command("sendkey left").ok);
    EXPECT_TRUE(bandShows(machine, "ab", 1, ""));
    type("\\n");
    EXPECT_TRUE(bandShows(machine, "", 0, "File not found"));
}

}  // namespace
