// Keys on a machine whose programs never stop using the CPU: the kernel,
// keyboard_server and shell_server still take every key, in the order it
// was typed, and a typed command still starts its program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::ProcessRow;

namespace {

constexpr int kSpinners = 200;

// Typed lines, each with the scan codes that edit it before Enter: the
// program only starts when every key arrived once and in order.
struct TypedLine {
    const char* before;    // typed first
    const char* scancodes;  // then these (a Backspace: 0e 8e), or ""
    const char* after;     // then this, ending in Enter
};

const TypedLine kLines[] = {
    {"pcix", "0e 8e", "_probe\\n"},          // the Backspace takes the x, not a later letter
    {"pci_probe", "", "\\n"},                // a plain line
    {"pci_proeb", "0e 8e 0e 8e", "be\\n"},  // two Backspaces, then the right letters
};

int startedProbes(MachineSession& m) {
    int n = 0;
    for (const ProcessRow& r : m.processes()) n += r.name == "pci_probe";
    return n;
}

TEST(KeyPathMachineTest, KeysReachTheShellInOrderWithManyProgramsSpinning) {
    MachineSession machine({"--max-programs", "1024"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    ASSERT_TRUE(machine.sync(10));
    constexpr int kBatch = 50;  // the answers fit the monitor socket's buffer
    for (int done = 0; done < kSpinners; done += kBatch)
        for (const MonitorAnswer& a : machine.commands(std::vector<std::string>(kBatch, "start /TESTS/mt_spin")))
            ASSERT_EQ(a.resultCode(), "0") << a.text() << " " << a.error;
    // Every line in one burst: the keys queue in the keyboard controller
    // while the spinners hold every core.
    std::vector<std::string> burst;
    for (const TypedLine& line : kLines) {
        burst.push_back(std::string("type ") + line.before);
        if (*line.scancodes) burst.push_back(std::string("scancode ") + line.scancodes);
        burst.push_back(std::string("type ") + line.after);
    }
    for (const MonitorAnswer& a : machine.commands(burst)) ASSERT_TRUE(a.ok) << a.error;
    const int expected = static_cast<int>(sizeof kLines / sizeof kLines[0]);
    for (int i = 0; i < 300 && startedProbes(machine) < expected; ++i) usleep(100 * 1000);
    EXPECT_EQ(startedProbes(machine), expected) << machine.console();
    EXPECT_TRUE(machine.waitOutput("^pci_probe\\[[0-9a-f]+\\] (DeviceNo=|Device Not Exist)", 30)) << machine.console();
    // A mistyped line would have started nothing and said so on the shell's
    // message line; no other program but the spinners and the probes ran.
    for (const ProcessRow& r : machine.processes())
        EXPECT_TRUE(r.name == "mt_spin" || r.name == "pci_probe" || r.name == "keyboard_server" ||
                    r.name == "shell_server" || r.name == "MONITOR.BIN")
            << r.name;
}

// A scancode line alone in its write takes the monitor's short way only
// when nothing is queued: behind a waiting command it keeps its turn, after
// the typed line before it, so the Backspace takes the x.
TEST(KeyPathMachineTest, AScancodeLineKeepsItsTurnBehindAWaitingCommand) {
    MachineSession machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    ASSERT_TRUE(machine.sync(10));
    const char* lines[] = {"sleep 0.3", "type pcix", "scancode 0e 8e", "type _probe\\n"};
    for (const char* line : lines) {
        ASSERT_TRUE(machine.post(line));
        usleep(20 * 1000);  // each line in a read of its own
    }
    for (const char* line : lines) EXPECT_TRUE(machine.answer().ok) << line;
    for (int i = 0; i < 100 && startedProbes(machine) < 1; ++i) usleep(50 * 1000);
    EXPECT_EQ(startedProbes(machine), 1) << machine.console();
    // Alone and with nothing queued, the same line edits at once.
    ASSERT_TRUE(machine.command("type pcix").ok);
    ASSERT_TRUE(machine.command("scancode 0e 8e").ok);
    ASSERT_TRUE(machine.command("type _probe\\n").ok);
    for (int i = 0; i < 100 && startedProbes(machine) < 2; ++i) usleep(50 * 1000);
    EXPECT_EQ(startedProbes(machine), 2) << machine.console();
    EXPECT_FALSE(machine.command("scancode 1ff").ok) << "a bad byte still gets its error";
}

}  // namespace
