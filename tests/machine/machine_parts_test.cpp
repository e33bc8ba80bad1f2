// The kernel's parts that need no running machine: the compositor, window
// hit-testing and the monitor's argument splitting.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "machine/kernel/console_log.h"
#include "machine/kernel/host_load.h"
#include "machine/kernel/wake_placement.h"
#include "machine/monitor/monitor_commands.h"
#include "machine/monitor/scancode_line.h"
#include "machine/tarnapi/hosted_windows.h"
#include "platform/screen.h"

namespace {

using namespace tarn;

// The forked child stands in for a program asleep on a message. It inherits this process's CPU
// mask, so "its own CPUs" and the mask read here are the same set, and each step compares the
// child's mask with it.
TEST(WakePlacementTest, PinsALongSleeperToThisCpuAndGivesItsCpusBack) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "needs two CPUs";
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        // The loop keeps the child asleep even if a handled signal makes pause return, so it never
        // runs on into the rest of the test.
        for (;;) pause();
    }
    auto cpusOf = [sleeper] {
        cpu_set_t set;
        CPU_ZERO(&set);
        EXPECT_EQ(sched_getaffinity(sleeper, sizeof set, &set), 0);
        return set;
    };
    WakePlacement placement;
    WakePlacement::Pin pin;
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs / 2, pin);
    EXPECT_FALSE(pin.active) << "a short sleep is left where it is";
    cpu_set_t now = cpusOf();
    EXPECT_TRUE(CPU_EQUAL(&now, &mine));

    // The threshold itself counts as long: half of it left the mask alone, exactly kLongSleepNs
    // pins.
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs, pin);
    ASSERT_TRUE(pin.active);
    now = cpusOf();
    EXPECT_EQ(CPU_COUNT(&now), 1);
    cpu_set_t inBoth;
    CPU_AND(&inBoth, &now, &mine);
    EXPECT_EQ(CPU_COUNT(&inBoth), 1) << "pinned to one of its own CPUs";

    // The constant goes into tv_nsec, which nanosleep accepts only below 1000000000, so this wait
    // works only while kLongSleepNs is under one second.
    const timespec moment = {0, static_cast<long>(WakePlacement::kLongSleepNs)};
    nanosleep(&moment, nullptr);
    EXPECT_TRUE(WakePlacement::overdue(pin));
    placement.release(sleeper, pin);
    EXPECT_FALSE(pin.active);
    now = cpusOf();
    EXPECT_TRUE(CPU_EQUAL(&now, &mine)) << "its own CPUs again";
    // The same amount of time has passed as for the check before the release, so it is the cleared
    // pin alone that makes this false.
    EXPECT_FALSE(WakePlacement::overdue(pin));

    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// A woken program still pinned to the kernel's CPU stays there without a
// call; one pinned elsewhere goes back to its CPUs (short sleep) or moves to
// the kernel's (long sleep).
TEST(WakePlacementTest, KeepsAPinOnTheSameCpuAndMovesOrReleasesItElsewhere) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "needs two CPUs";
    int first = -1, second = -1;
    // Takes the two lowest CPUs of the mask. With CPUs 2 and 5 allowed, 2 goes to first because it
    // is still negative, 5 goes to second, and that ends the loop.
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
        if (CPU_ISSET(cpu, &mine)) (first < 0 ? first : second) = cpu;
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        for (;;) pause();
    }
    // Puts the test's own thread on one CPU, since the placement pins to the CPU its caller runs
    // on. The second assertion makes sure the move has happened before the next beforeWake.
    auto runOn = [](int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        ASSERT_EQ(sched_getcpu(), cpu);
    };
    // The single CPU the child is bound to. A mask of several CPUs gives -1, which is how the test
    // sees that the child has its full mask back.
    auto sleeperOn = [sleeper] {
        cpu_set_t set;
        CPU_ZERO(&set);
        EXPECT_EQ(sched_getaffinity(sleeper, sizeof set, &set), 0);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_COUNT(&set) == 1 && CPU_ISSET(cpu, &set)) return cpu;
        return -1;  // on more than one
    };
    WakePlacement placement;
    WakePlacement::Pin pin;
    runOn(first);
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs, pin);
    ASSERT_TRUE(pin.active);
    EXPECT_EQ(sleeperOn(), first);

    // Its CPUs set behind the placement's back: a wake-up on the CPU it is
    // pinned to makes no call, so they stay.
    ASSERT_EQ(sched_setaffinity(sleeper, sizeof mine, &mine), 0);
    // Neither a long nor a short sleep may touch the child here. Had either call pinned it again,
    // sleeperOn would give first instead of -1, and a release would have cleared the pin.
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs, pin);
    placement.beforeWake(sleeper, 0, pin);
    EXPECT_TRUE(pin.active);
    EXPECT_EQ(sleeperOn(), -1);

    runOn(second);
    placement.beforeWake(sleeper, WakePlacement::kLongSleepNs, pin);
    ASSERT_TRUE(pin.active);
    EXPECT_EQ(sleeperOn(), second) << "moved to the waker's CPU";

    // The child is still pinned to second while the waker is back on first, so even a sleep of 0
    // has to act: the pin is dropped, not moved.
    runOn(first);
    placement.beforeWake(sleeper, 0, pin);
    EXPECT_FALSE(pin.active) << "a short sleep pinned elsewhere gets its CPUs back";
    EXPECT_EQ(sleeperOn(), -1);

    // The mask belongs to the test's thread and would outlast this test. Left on one CPU, later
    // tests that need two would skip themselves.
    ASSERT_EQ(sched_setaffinity(0, sizeof mine, &mine), 0);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// A line is taken whole or not at all. Values have one or two hex digits in either case, with
// blanks or tabs between them, so "2A\taa  f 0" gives 2a, aa, 0f and 00. The last case holds 17
// values and is refused.
TEST(ScancodeLineTest, TakesOnlyAWholeLineOfHexBytes) {
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;  // empty: not such a line
    } cases[] = {
        {"scancode 1e\n", {0x1e}},
        {"scancode 2A\taa  f 0\n", {0x2a, 0xaa, 0x0f, 0x00}},
        {"scancode e0 48 e0 c8 \n", {0xe0, 0x48, 0xe0, 0xc8}},
        {"scancode 1e", {}},              // no newline yet
        {"scancode 1e\nscancode 9e\n", {}},  // two lines
        {"scancode 1e\r\n", {}},
        {"scancode\n", {}},
        {"scancode 123\n", {}},
        {"scancode 0x1e\n", {}},
        {"scancode1e\n", {}},
        {" scancode 1e\n", {}},
        {"scancodes 1e\n", {}},
        {"scancode 1g\n", {}},
        {"scancode 1 2 3 4 5 6 7 8 9 a b c d e f 10 11\n", {}},  // more than a line holds
    };
    for (const auto& c : cases) {
        ScancodeLine line;
        const bool taken = parseScancodeLine(c.text, strlen(c.text), line);
        // An empty expected list stands for a refusal, so one comparison covers both kinds of
        // case.
        EXPECT_EQ(taken, !c.bytes.empty()) << c.text;
        if (taken) {
            EXPECT_EQ(std::vector<uint8_t>(line.bytes, line.bytes + line.count), c.bytes) << c.text;
        }
    }
}

// The count wanted is the number before the slash in the fourth field: "517/1210" gives 517. Text
// without that field, or without a number before the slash, gives -1, which no real count can be.
TEST(HostLoadTest, TakesTheRunnableCountOfLoadavg) {
    const struct {
        const char* text;
        int runnable;
    } cases[] = {
        {"0.52 0.58 0.59 3/682 16070\n", 3},
        {"431.10 281.22 162.45 517/1210 9", 517},
        {"0.00 0.00 0.00 1/1 1", 1},
        {"0.52 0.58 0.59 3", -1},  // no slash: not the field
        {"0.52 0.58", -1},
        {"", -1},
        {"0.52 0.58 0.59 x/682 1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(HostLoad::runnableTasks(c.text), c.runnable) << c.text;
}

TEST(MonitorArgumentsTest, BlanksSeparateAndQuotesHoldBlanks) {
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"info  processes", {"info", "processes"}},
        {"wait-output \"a b\" 5", {"wait-output", "a b", "5"}},
        {"x \"say \\\"hi\\\" \\\\ \\d\"", {"x", "say \"hi\" \\ \\d"}},
        {"x \"\"", {"x", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string error;
        ASSERT_TRUE(splitArguments(c.line, args, error)) << c.line;
        EXPECT_EQ(args, c.args) << c.line;
    }
    std::vector<std::string> args;
    std::string error;
    // A quote left open fails the whole line instead of running to its end.
    EXPECT_FALSE(splitArguments("x \"open", args, error));
}

// The first chunk ends inside "two", so "tw" must be held until the next one brings "o". The
// carriage return is dropped, the empty line is kept, and "thr", which has no newline, comes out
// only on flush.
TEST(LineSplitterTest, SplitsLinesAcrossChunksAndCutsOverlongOnes) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto emit = [&](const std::string& l) { lines.push_back(l); };
    splitter.feed("one\r\ntw", 7, emit);
    splitter.feed("o\n\nthr", 6, emit);
    splitter.flush(emit);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "thr"}));
    lines.clear();
    // There is no newline in this text, so the line is emitted because of its length alone. The
    // five bytes over the limit do not start a second line.
    const std::string big(LineSplitter::kMaxLine + 5, 'x');
    splitter.feed(big.data(), big.size(), emit);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine);
}

}  // namespace
