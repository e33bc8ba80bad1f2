// The system on a running machine, whichever it is: the boot list's
// servers, programs started by the launcher and typed into the shell,
// pci_probe against the machine's own PCI bus, the shell's band on the
// screen, CHSH, the kernel log, and programs that misbehave ending alone.
#include "tests/pc/machine_suite.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/pc/screen_band.h"

namespace tarntest {

void MachineSuite::SetUp() {
    machine = GetParam().boot();
    ASSERT_TRUE(machine->booted()) << machine->bootError();
}

std::string machineKindName(const ::testing::TestParamInfo<MachineKind>& info) { return info.param.name; }

namespace {

// Console waits: generous, since a PC under TCG on a loaded host is slow;
// each returns as soon as the line is there.
constexpr int kLineSeconds = 60;

const char kTapeDemoLast[] = "zyxwvutsrqponmlkjihgfedcba";

std::string tapeDemoLastLine(const std::string& tid = "[0-9a-f]+") {
    return "^tape_demo\\[" + tid + "\\] " + kTapeDemoLast + "$";
}

}  // namespace

TEST_P(MachineSuite, BootsWithTheServersOfTheBootList) {
    EXPECT_TRUE(anyContains(machine->consoleLines(), "MONITOR.BIN: boot finished"));
    EXPECT_EQ(machine->process("MONITOR.BIN").tid, "1");
    for (const char* name : {"MONITOR.BIN", "keyboard_server", "shell_server"}) {
        const ProcessRow row = machine->process(name);
        EXPECT_TRUE(isAlive(row)) << name << ": " << row.state;
    }
}

TEST_P(MachineSuite, StartFindsProgramsCaseInsensitivelyAndOnlyInTheRoot) {
    const StartResult started = machine->start("/apps/TAPE_DEMO");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(started.tid), kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());

    // What the launcher answers for a name that is not there (1).
    for (const char* path : {"/APPS/nosuch", "/APPS/../SERVERS/keyboard_server", "/../../etc/passwd"}) {
        const StartResult refused = machine->start(path);
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.error, "1") << path;
    }
}

TEST_P(MachineSuite, LogprintfReachesTheKernelLog) {
    ASSERT_TRUE(machine->has(Capability::KernelLog));
    const size_t from = machine->consoleLines().size();
    const StartResult started = machine->start("/TESTS/log_writer");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine->waitConsoleLine(
        "^log_writer\\[" + started.tid + "\\] log_writer: syscall_log_print gave 0$", kLineSeconds, from));
    const std::vector<std::string> log = machine->kernelLog();
    const std::string tag = "log_writer[" + started.tid + "] ";
    EXPECT_TRUE(anyContains(log, tag + "log_writer: 2 + 3 = 5 through TARNLIBC")) << ::testing::PrintToString(log);
    EXPECT_TRUE(anyContains(log, tag + "log_writer: system call 61 itself")) << ::testing::PrintToString(log);
}

TEST_P(MachineSuite, TapeDemoTypedInTheShellPrintsItsThreeLines) {
    ASSERT_TRUE(machine->typeText("tape_demo\n"));
    ASSERT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
    EXPECT_EQ(machine->programLines("tape_demo"),
              (std::vector<std::string>{"Hello, Tarn!", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kTapeDemoLast}));
}

// pci_probe looks for the network card and for a second device; for each it
// prints the slot, base address register 0 with its flag bits and the
// interrupt line as the machine has them, or that it is not there.
TEST_P(MachineSuite, PciProbeFindsTheDevicesWhereTheMachineHasThem) {
    ASSERT_TRUE(machine->has(Capability::PciQuery));
    const std::vector<PciDevice> bus = machine->pciDevices();
    ASSERT_FALSE(bus.empty());
    std::vector<std::string> expected;
    struct Wanted {
        unsigned vendor, device;
    };
    for (const Wanted w : {Wanted{0x10EC, 0x8029}, Wanted{0x10AA, 0x80AA}}) {
        const PciDevice* found = nullptr;
        for (const PciDevice& d : bus)
            if (d.vendor == w.vendor && d.device == w.device && found == nullptr) found = &d;
        if (found == nullptr) {
            expected.push_back("Device Not Exist!! ");
            continue;
        }
        char base[32], irq[32];
        snprintf(base, sizeof base, "BaseAd=%x", found->bar0);
        snprintf(irq, sizeof irq, "IrqLine=%x", found->irq);
        expected.insert(expected.end(), {"DeviceNo=" + std::to_string(found->slot), base, irq});
    }
    // Both machines have the card in slot 3 and no second device.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[0], "DeviceNo=3");
    EXPECT_EQ(expected[3], "Device Not Exist!! ");

    const StartResult started = machine->start("/APPS/pci_probe");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(machine->waitConsoleLine("^pci_probe\\[" + started.tid + "\\] Device Not Exist!! $", kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
    EXPECT_EQ(machine->programLines("pci_probe"), expected);
    EXPECT_EQ(machine->waitEndStatus(started.tid, kLineSeconds), "0");
}

TEST_P(MachineSuite, TheKeyboardServerPrintsATextHandedOverInASharedRegion) {
    const StartResult started = machine->start("/TESTS/share_sender");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(machine->waitConsoleLine("^share_sender\\[" + started.tid + "\\] share_sender: sent, result 0$",
                                         kLineSeconds));
    EXPECT_TRUE(
        machine->waitConsoleLine("^keyboard_server\\[[0-9a-f]+\\] \\[share!\\]a text from share_sender$", kLineSeconds))
        << ::testing::PrintToString(machine->consoleLines());
}

TEST_P(MachineSuite, AMissingProgramShowsFileNotFoundInTheBand) {
    Image screen;
    ASSERT_TRUE(machine->screendump(screen));
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    EXPECT_TRUE(bandShows(*machine, "", 0, ""));
    ASSERT_TRUE(machine->typeText("nosuch\n"));
    EXPECT_TRUE(bandShows(*machine, "", 0, "File not found"));
}

TEST_P(MachineSuite, ChshHandsTheConsoleToVormix) {
    ASSERT_TRUE(machine->typeText("chsh"));
    ASSERT_TRUE(bandShows(*machine, "chsh", 4, ""));
    ASSERT_TRUE(machine->pressKey("ret"));

    // The old shell ends with status 0 once the new one is ready.
    EXPECT_EQ(machine->waitEndStatus(machine->process("shell_server").tid, kLineSeconds), "0")
        << ::testing::PrintToString(machine->processes());
    EXPECT_TRUE(isAlive(machine->process("VORMIX.EX2"))) << machine->process("VORMIX.EX2").state;

    // The new shell has the keys now.
    ASSERT_TRUE(machine->typeText("ab"));
    ASSERT_TRUE(machine->pressKey("left"));
    EXPECT_TRUE(bandShows(*machine, "ab", 1, ""));
    ASSERT_TRUE(machine->pressKey("ret"));
    EXPECT_TRUE(bandShows(*machine, "", 0, "File not found"));
}

TEST_P(MachineSuite, ScanCodesFromTheControllerReachTheShell) {
    if (!machine->has(Capability::ScanCodes)) GTEST_SKIP() << "no raw keyboard-controller bytes on this machine";
    // "t" down and up, then a left Shift held around "a".
    ASSERT_TRUE(machine->sendScanCodes({0x14, 0x94, 0x2A, 0x1E, 0x9E, 0xAA}));
    EXPECT_TRUE(bandShows(*machine, "tA", 2, ""));
}

namespace {

// Regular expressions; TID stands for the program's thread.
struct Misbehaviour {
    const char* program;
    const char* firstLine;  // its console line before it misbehaves
    const char* status;     // how the process table shows its end; null: the machine's null-read status
    const char* logLine;    // a kernel log line it leaves, or null
    bool floodsTheKeyboard;  // the keys need Capability::LevelTriggeredLines
};

const Misbehaviour kMisbehaviours[] = {
    {"port_toucher", "reading port", "general protection fault", nullptr, false},
    {"null_deref", "reading address 0", nullptr, nullptr, false},
    // The flooder ends by itself after a few seconds.
    {"key_flooder", "flooding keyboard_server", "0",
     "^key_flooder\\[TID\\] key_flooder: ends after [0-9]+ messages, [0-9]+ refused by a full mailbox$", true},
};

}  // namespace

TEST_P(MachineSuite, EachMisbehavingProgramEndsAloneAndTheShellGoesOn) {
    const char* const system[] = {"MONITOR.BIN", "keyboard_server", "shell_server"};
    std::vector<std::string> systemTids;
    for (const char* name : system) systemTids.push_back(machine->process(name).tid);

    for (const Misbehaviour& m : kMisbehaviours) {
        SCOPED_TRACE(m.program);
        const size_t from = machine->consoleLines().size();
        const StartResult started = machine->start(std::string("/TESTS/") + m.program);
        ASSERT_TRUE(started.ok) << started.error;
        const std::string tag = std::string("^") + m.program + "\\[" + started.tid + "\\] " + m.program + ": ";
        ASSERT_TRUE(machine->waitConsoleLine(tag + m.firstLine, kLineSeconds, from));
        // Keys typed meanwhile start a program from the shell.
        const bool typing = !m.floodsTheKeyboard || machine->has(Capability::LevelTriggeredLines);
        if (typing) {
            ASSERT_TRUE(machine->typeText("tape_demo\n"));
        }

        EXPECT_EQ(machine->waitEndStatus(started.tid, 120), m.status ? m.status : GetParam().nullReadStatus);
        if (m.logLine) {
            const std::vector<std::string> log = machine->kernelLog();
            EXPECT_TRUE(anyMatches(log, withThread(m.logLine, started.tid))) << ::testing::PrintToString(log);
        }
        EXPECT_FALSE(anyMatches(machine->programLines(m.program), "still running"));
        if (typing) {
            EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds, from));
        }
        for (size_t i = 0; i < systemTids.size(); ++i) {
            const ProcessRow row = machine->process(systemTids[i]);
            EXPECT_TRUE(isAlive(row)) << system[i] << ": " << row.state;
        }
    }
    // And once they have all gone.
    const size_t from = machine->consoleLines().size();
    ASSERT_TRUE(machine->typeText("tape_demo\n"));
    EXPECT_TRUE(machine->waitConsoleLine(tapeDemoLastLine(), kLineSeconds, from));
}

}  // namespace tarntest
