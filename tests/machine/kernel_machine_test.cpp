// The kernel driven through a booted machine: real processes, real messages.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/machine/machine_session.h"

using tarntest::Image;
using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::ProcessRow;

namespace {

// Boots a machine per test, starts probe programs in it through the monitor, and steers them with
// "send TID CODE ARGS", where the code picks what the probe does. Results come back by two ways:
// text the programs and kernel print, matched as regular expressions by waitOutput, and the
// process table, read through row. Tests first wait for a probe's ready line, because its thread
// id addresses it in later commands and output patterns. Checks that something did not happen come
// after a wait for the program's end.
constexpr const char* kProbe = "/TESTS/mt_probe";

// Starts a probe and waits for its ready line; its thread id in hex.
std::string startProbe(MachineSession& m) {
    const MonitorAnswer a = m.command(std::string("start ") + kProbe);
    // A start can be accepted as a command and still fail in the loader, so both the answer and
    // its result code are checked. The id is read from the second line, which therefore has to
    // exist.
    if (!a.ok || a.lines.size() < 2 || a.resultCode() != "0") return "";
    // Keeps what follows the first space of the second line. The id stays bare hex text: it fits
    // into patterns unescaped, and needs a 0x prefix when it is passed as a message argument.
    const std::string tid = a.lines[1].substr(a.lines[1].find(' ') + 1);
    if (!m.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready")) return "";
    return tid;
}

// The row of a thread; empty when there is none.
ProcessRow row(MachineSession& m, const std::string& tid) {
    for (const ProcessRow& r : m.processes())
        if (r.tid == tid) return r;
    return ProcessRow{};
}

// Polls the process table up to 200 times with 20 ms between looks, so it gives up after about 4
// seconds plus the time of the queries. A thread missing from the table is looked up again like
// one in another state.
bool waitState(MachineSession& m, const std::string& tid, const std::string& state) {
    for (int i = 0; i < 200; ++i) {
        if (row(m, tid).state == state) return true;
        usleep(20000);
    }
    return false;
}

// An empty exit status means none arrived within the limit, so any non-empty text, a failure
// status included, counts as ended.
bool waitEnded(MachineSession& m, const std::string& tid) { return !m.waitExitStatus(tid, 4).empty(); }

// utime + stime of a host process, in clock ticks.
long cpuTicks(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last ')'. For "42 (a b) S 1" the rest starts at "S", which is field 3. A
    // file that can't be read gives empty text and so -1.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own machine and no
// processes or output carry over. A failed assertion in SetUp keeps the test body from running.
class KernelMachineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    MachineSession machine;
};

TEST_F(KernelMachineTest, ProgramsExchangeMessagesWithTheTrueSender) {
    const std::string a = startProbe(machine), b = startProbe(machine);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Code 100 makes the first probe send 101 with the given value to the thread in its first
    // argument. The receiver answers with the value plus one, so 7 comes back as 8 and proves that
    // the reply was made from this message.
    ASSERT_TRUE(machine.command("send " + a + " 100 0x" + b + " 7").ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + b + "\\] probe: got 101 from " + a + " arg1 7$"));
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: reply from " + b + " code 101 arg1 8$"));

    // The monitor's sends come from MONITOR.BIN's thread.
    ASSERT_TRUE(machine.command("send " + b + " 0x55 1 2 3").ok);
    EXPECT_TRUE(machine.waitOutput("probe: message code=55 arg1=1 arg2=2 arg3=3 from=1$"));
}

TEST_F(KernelMachineTest, SendToAnEndedThreadFails) {
    const std::string a = startProbe(machine), gone = startProbe(machine);
    ASSERT_FALSE(gone.empty());
    // Code 107 ends the probe with its argument as exit status, which is why the table must show
    // 3.
    ASSERT_TRUE(machine.command("send " + gone + " 107 3").ok);
    ASSERT_TRUE(waitEnded(machine, gone));
    EXPECT_EQ(row(machine, gone).status, "3");

    const MonitorAnswer fromMonitor = machine.command("send " + gone + " 1");
    EXPECT_FALSE(fromMonitor.ok);
    // The same dead thread is now addressed by a program instead of the monitor. The command
    // itself succeeds, since the living probe receives it; the failure shows in the non-zero
    // result that probe prints.
    ASSERT_TRUE(machine.command("send " + a + " 100 0x" + gone + " 1").ok);
    EXPECT_TRUE(machine.waitOutput("probe: send to " + gone + " -> [1-9]"));
    EXPECT_FALSE(machine.command("send ffff 1").ok);
}

TEST_F(KernelMachineTest, IdleProgramsAndMachineUseNoCpu) {
    const std::string a = startProbe(machine);
    ASSERT_FALSE(a.empty());
    // The probe prints its ready line just before it blocks in receive.
    ASSERT_TRUE(waitState(machine, a, "receiving"));
    const ProcessRow probe = row(machine, a);
    const long probeBefore = cpuTicks(probe.pid), machineBefore = cpuTicks(machine.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // At 100 ticks per second, two seconds of one core are 200 ticks, so the limit comes to 2.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // Under 1 % of a core over two seconds.
    EXPECT_LE(cpuTicks(probe.pid) - probeBefore, 2 * ticksPerSecond / 100);
    EXPECT_LE(cpuTicks(machine.pid()) - machineBefore, 2 * ticksPerSecond / 100);
}

// The launcher's codes for paths in the root are checked on both machines
// (tests/pc/machine_suite.cpp); a root with links and files that are no
// programs only here.
TEST(KernelMachineRootTest, SymlinksAndNonProgramsDoNotStart) {
    char pattern[] = "/tmp/tarn-root-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    namespace fs = std::filesystem;
    fs::create_directories(root + "/APPS");
    fs::create_directories(root + "/SERVERS");
    fs::copy_file(MachineSession::rootDir() + "/SERVERS/MONITOR.BIN", root + "/SERVERS/MONITOR.BIN");
    fs::copy_file(MachineSession::rootDir() + "/TESTS/mt_probe", root + "/APPS/probe");
    fs::create_symlink("/bin/true", root + "/APPS/linked");
    fs::create_directory_symlink("/usr/bin", root + "/APPS/outside");
    fs::create_directory_symlink(root + "/APPS", root + "/APPS/inside");
    std::ofstream(root + "/APPS/notes.txt") << "#!/bin/sh\necho hi\n";
    {
        MachineSession m({"--root", root});
        ASSERT_TRUE(m.booted()) << m.bootError();
        const struct {
            const char* path;
            const char* code;
        } cases[] = {
            {"/APPS/probe", "0"},        {"/APPS/linked", "1"},     {"/APPS/outside/true", "1"},
            {"/APPS/inside/probe", "1"}, {"/APPS/notes.txt", "-1"},  // not a program: never run through a shell
        };
        for (const auto& c : cases) {
            const MonitorAnswer a = m.command(std::string("start ") + c.path);
            ASSERT_TRUE(a.ok) << c.path;
            EXPECT_EQ(a.resultCode(), c.code) << c.path;
        }
    }
    fs::remove_all(root);
}

TEST_F(KernelMachineTest, PortAccessNeedsGetIo) {
    const std::string bad = startProbe(machine), good = startProbe(machine);
    ASSERT_TRUE(machine.command("send " + bad + " 102").ok);
    EXPECT_TRUE(machine.waitOutput("general protection fault: mt_probe\\[" + bad + "\\] accessed port 0x64"));
    ASSERT_TRUE(waitEnded(machine, bad));
    // Looked for only after the program has ended; while it still ran, a missing line would prove
    // nothing.
    EXPECT_EQ(machine.console().find("probe: still alive"), std::string::npos);

    ASSERT_TRUE(machine.command("send " + good + " 103").ok);
    EXPECT_TRUE(machine.waitOutput("mt_probe\\[" + good + "\\] probe: get_io 0, port 0x64 = [01]$"));
}

TEST_F(KernelMachineTest, GarbageEndsOnlyThatProgram) {
    // 104: bytes that are no request on the socket; 109: a request of no
    // known kind on the shared message channel.
    for (const char* code : {"104", "109"}) {
        const std::string bad = startProbe(machine), a = startProbe(machine), b = startProbe(machine);
        ASSERT_TRUE(machine.command("send " + bad + " " + code).ok);
        EXPECT_TRUE(machine.waitOutput("^kernel\\[0\\] mt_probe\\[" + bad + "\\] sent .* it is ended")) << code;
        ASSERT_TRUE(waitEnded(machine, bad)) << code;
        EXPECT_EQ(machine.console().find("survived garbage"), std::string::npos) << code;

        // Two bystanders started before the garbage was sent must still be able to talk: 41 goes
        // out and 42 returns.
        ASSERT_TRUE(machine.command("send " + a + " 100 0x" + b + " 41").ok);
        EXPECT_TRUE(machine.waitOutput("probe: reply from " + b + " code 101 arg1 42")) << code;
    }
}

TEST_F(KernelMachineTest, MessagesFlowAfterTheMachineWentQuiet) {
    // Each exchange starts after 20 ms without work, so the kernel and the
    // receiver are asleep and the first send has to wake the kernel.
    const std::string a = startProbe(machine), b = startProbe(machine);
    for (int value = 1; value <= 3; ++value) {
        // The values 10, 20 and 30 give replies 11, 21 and 31, so output left from an earlier
        // round can't satisfy a later wait.
        ASSERT_TRUE(machine.command("send " + a + " 110 0x" + b + " " + std::to_string(value * 10)).ok);
        EXPECT_TRUE(machine.waitOutput("probe: reply from " + b + " code 101 arg1 " + std::to_string(value * 10 + 1)))
            << value;
    }
}

TEST_F(KernelMachineTest, EveryAnswerWakesItsWaiterAcrossManyRoundTrips) {
    // Three pairs at once, random pauses on both sides: each wait meets its
    // answer at another moment (still looking, falling asleep, asleep). A
    // wake-up the kernel fails to give shows as a late answer: one that its
    // rescue check had to wake (the test above shows that check at work).
    constexpr int kPairs = 3;
    constexpr unsigned kRounds = 1500;
    std::vector<std::string> senders;
    for (int i = 0; i < kPairs; ++i) {
        const std::string a = startProbe(machine), b = startProbe(machine);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        senders.push_back(a);
        ASSERT_TRUE(
            machine.command("send " + a + " 114 0x" + b + " " + std::to_string(kRounds) + " " + std::to_string(i + 1))
                .ok);
    }
    for (const std::string& a : senders)
        EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: round trips " + std::to_string(kRounds) +
                                           " of " + std::to_string(kRounds) + ", late answers 0$",
                                       120))
            << a << "\n"
            << machine.console("mt_probe");
}

TEST_F(KernelMachineTest, ALostWakeUpIsCaughtByTheKernelsRescueCheck) {
    // The probe sleeps (without a time limit of its own that matters) on an
    // answer the kernel published while the probe's flag was clear: only
    // the kernel's rescue check can wake it, within two of its looks.
    const std::string a = startProbe(machine);
    ASSERT_FALSE(a.empty());
    ASSERT_TRUE(machine.command("send " + a + " 129").ok);
    EXPECT_TRUE(machine.waitOutput("^kernel\\[0\\] mt_probe\\[" + a +
                                   "\\] was asleep on an answer without its wake-up; woken by the rescue check \\(1 so far\\)$"));
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: lost wake-up rescued after [0-9]+ ms, late answers 1$"))
        << machine.console("mt_probe");
    // And it goes on as before.
    const std::string b = startProbe(machine);
    ASSERT_TRUE(machine.command("send " + a + " 100 0x" + b + " 7").ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: reply from " + b + " code 101 arg1 8$"));
}

// Round trips between pairs of probes, each pair either plain (a send, then
// a receive) or combined (one call each way: the sender's send with its wait,
// the server's reply with its next wait); every pair must finish without a
// late answer.
void expectRoundTrips(MachineSession& machine, int pairs, unsigned rounds) {
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < pairs; ++i) {
        const std::string a = startProbe(machine), b = startProbe(machine);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        const bool combined = i % 2 == 1;
        const std::string count = std::to_string(rounds), seed = std::to_string(i + 1);
        if (combined) {
            ASSERT_TRUE(machine.command("send " + b + " 123 " + count).ok);
        }
        ASSERT_TRUE(machine.command("send " + a + (combined ? " 122 0x" : " 114 0x") + b + " " + count + " " + seed).ok);
        const std::string kind = combined ? "exchanges " : "round trips ";
        expected.push_back({a, kind + count + " of " + count + ", late answers 0$"});
        if (combined) expected.push_back({b, "served " + count + "$"});
    }
    for (const auto& e : expected)
        EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + e.first + "\\] probe: " + e.second, 120))
            << e.first << " " << e.second << "\n"
            << machine.console("mt_probe");
}

TEST_F(KernelMachineTest, CombinedCallsWakeTheirWaitersAcrossManyRoundTrips) {
    expectRoundTrips(machine, 4, 1000);
}

TEST(KernelMachineOneCoreTest, RoundTripsHoldWithTheMachineOnOneCore) {
    // The whole machine on the core this test runs on: every hop of an
    // exchange has to hand that core over.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    {
        MachineSession machine;
        sched_setaffinity(0, sizeof all, &all);  // the machine keeps its one core
        ASSERT_TRUE(machine.booted()) << machine.bootError();
        expectRoundTrips(machine, 2, 500);
    }
    sched_setaffinity(0, sizeof all, &all);
}

TEST_F(KernelMachineTest, CombinedSendAndReceiveKeepsTheSendsResultAndOrder) {
    const std::string a = startProbe(machine), b = startProbe(machine), gone = startProbe(machine);
    ASSERT_FALSE(gone.empty());

    // A request with the wait for its answer, as one call.
    ASSERT_TRUE(machine.command("send " + a + " 126 0x" + b).ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + b + "\\] probe: got 101 from " + a + " arg1 5$"));
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: exchange with " + b + " -> 0 sent 0 answer 6$"));

    // To an ended thread the send fails, and nothing is waited for.
    ASSERT_TRUE(machine.command("send " + gone + " 107 0").ok);
    ASSERT_TRUE(waitEnded(machine, gone));
    ASSERT_TRUE(machine.command("send " + a + " 126 0x" + gone).ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: exchange with " + gone +
                                   " -> [1-9] sent [1-9] at once$"));
    // A reply to it fails too, and the next message is still taken.
    ASSERT_TRUE(machine.command("send " + a + " 127 0x" + gone).ok);
    ASSERT_TRUE(waitState(machine, a, "receiving"));
    ASSERT_TRUE(machine.command("send " + a + " 0x55").ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: reply to " + gone +
                                   " -> [1-9], then got code=55 \\(0\\)$"));

    // Plain sends, then one with a wait: they arrive in the order sent.
    ASSERT_TRUE(machine.command("send " + a + " 124 0x" + b).ok);
    EXPECT_TRUE(machine.waitOutput("^mt_probe\\[" + a + "\\] probe: order sent -> 0, wait -> 1$"));
    const std::string text = machine.console("mt_probe");
    size_t at = 0;
    for (int item = 1; item <= 4; ++item) {
        const std::string line = "probe: message code=7d arg1=" + std::to_string(item) + " arg2=0 arg3=0 from=" + a;
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << item << "\n" << text;
        at = found + line.size();
    }
}

TEST_F(KernelMachineTest, CrashSignalIsLogged) {
    const std::string a = startProbe(machine);
    ASSERT_TRUE(machine.command("send " + a + " 108").ok);
    EXPECT_TRUE(machine.waitOutput("^kernel\\[0\\] mt_probe\\[" + a + "\\] ended by signal 6"));
    ASSERT_TRUE(waitEnded(machine, a));
    // Tests for a prefix: the status may carry more text after the signal number.
    EXPECT_EQ(row(machine, a).status.rfind("signal 6", 0), 0u);
}

TEST_F(KernelMachineTest, WindowsShowOnTheScreenAndGetPointerEvents) {
    const std::string a = startProbe(machine);
    ASSERT_TRUE(machine.command("send " + a + " 106 200 100").ok);
    ASSERT_TRUE(machine.waitOutput("probe: window 1$"));
    const MonitorAnswer windows = machine.command("info windows");
    ASSERT_EQ(windows.lines.size(), 1u);
    EXPECT_EQ(windows.lines[0], "1 owner=" + a + " x=200 y=100 w=100 h=50 visible caption=\"probe\"");

    const std::string file = machine.tempPath("windows.png");
    ASSERT_TRUE(machine.command("screendump " + file).ok);
    Image image;
    ASSERT_TRUE(tarntest::readPng(file, image));
    // The point is 30 right and 50 down from the window's corner, inside its client area. The next
    // one, x=199, is the last column left of the window.
    EXPECT_EQ(image.pixel(230, 150), 0x00FF00u);
    EXPECT_EQ(image.pixel(199, 150), 0x000000u);
    ASSERT_TRUE(machine.command("fbdump " + file).ok);
    ASSERT_TRUE(tarntest::readPng(file, image));
    // The same file now holds the framebuffer dump, where the window's pixel is black: windows
    // appear in the screendump but are not drawn into the framebuffer.
    EXPECT_EQ(image.pixel(230, 150), 0x000000u);

    // Client (10, 5) is screen (200 + 2 + 10, 100 + 22 + 5).
    ASSERT_TRUE(machine.command("mouse 212 127 down").ok);
    // The second argument packs the client position with y in the upper 16 bits: y 5 and x 10 give
    // 5000a in hex.
    EXPECT_TRUE(machine.waitOutput("probe: message code=1001 arg1=1 arg2=5000a arg3=1 from=0"));
    ASSERT_TRUE(machine.command("mouse 212 127 up").ok);
    ASSERT_TRUE(machine.command("close-window 1").ok);
    EXPECT_TRUE(machine.waitOutput("probe: message code=1000 arg1=1 arg2=0 arg3=0 from=0"));

    ASSERT_TRUE(machine.command("kill " + a).ok);
    ASSERT_TRUE(waitEnded(machine, a));
    // The program never closed its window itself, so the empty list shows that windows go away
    // with their owner.
    EXPECT_TRUE(machine.command("info windows").lines.empty());
}

TEST_F(KernelMachineTest, BadMonitorCommandsAnswerErrors) {
    for (const char* line :
         {"frobnicate", "info nothing", "send", "send zz 1", "kill 0", "sync x", "wait-output \"(\" 1",
          "mouse 1 2 sideways", "scancode 1ff", "sendkey nokey", "close-window 9", "start \"unterminated"}) {
        const MonitorAnswer a = machine.command(line);
        EXPECT_FALSE(a.ok) << line;
        EXPECT_FALSE(a.error.empty()) << line;
    }
    EXPECT_TRUE(machine.command("help").ok);
}

class ScreendumpDepthTest : public ::testing::TestWithParam<int> {};

TEST_P(ScreendumpDepthTest, ScreendumpShowsWhatAProgramDrew) {
    MachineSession m({"--bpp", std::to_string(GetParam())});
    ASSERT_TRUE(m.booted()) << m.bootError();
    const std::string a = startProbe(m);
    ASSERT_TRUE(m.command("send " + a + " 105 0xFF0000").ok);
    // Waiting for this line keeps the dump from being taken before the drawing, and shows that the
    // program saw the depth the machine was started with.
    ASSERT_TRUE(m.waitOutput("probe: drew ff0000 at " + std::to_string(GetParam()) + " bpp"));
    const std::string file = m.tempPath("screen.png");
    ASSERT_TRUE(m.command("screendump " + file).ok);
    Image image;
    ASSERT_TRUE(tarntest::readPng(file, image));
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    // The exact colour is expected at each depth, also at 8, 15 and 16 bits, where a pixel holds
    // less than the 24-bit value asked for.
    EXPECT_EQ(image.pixel(50, 50), 0xFF0000u);
    EXPECT_EQ(image.pixel(100, 100), 0x000000u);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreendumpDepthTest, ::testing::Values(8, 15, 16, 24, 32));

}  // namespace
