// The monitor's parts in-process: answer buffers toward slow readers, key
// names, the command table, and the watch that keeps stop signals working.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/devices/scan_code_encoder.h"
#include "machine/kernel/event_loop.h"
#include "machine/kernel/hosted_machine_link.h"
#include "machine/kernel/kernel.h"
#include "machine/kernel/stop_signal_watch.h"
#include "machine/monitor/buffered_output.h"
#include "machine/monitor/monitor_commands.h"

namespace {

using tarn::BufferedOutput;

// Takes what is waiting on the descriptor at this moment and returns. The zero poll timeout means
// it never waits for more, so an empty string only says that nothing was there yet, not that the
// writer has finished.
std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return text;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The tests write at fds[0] and read at fds[1] from one thread. Both ends are non-blocking, so a
// full socket refuses a write instead of hanging the test, and the small kernel buffers make it
// fill after a few kilobytes. Declare the pair before the BufferedOutput that uses it, so that the
// descriptors are closed last.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
        const int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~SocketPair() {
        close(fds[0]);
        close(fds[1]);
    }
};

TEST(BufferedOutputTest, ASlowReaderGetsEveryLineInOrder) {
    SocketPair pair;
    int wanted = 0;
    bool over = false;
    // The count goes up on each request to be told of room and down when one is withdrawn, so a
    // repeated request would show as 2. The 20000 lines come to 208890 bytes, well under the limit
    // of 1048576, so the second callback must stay silent.
    BufferedOutput out(
        pair.fds[0], 1 << 20, [&](bool want) { wanted += want ? 1 : -1; }, [&] { over = true; });
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i);
        out.line(line);
        expected += line + "\n";
    }
    EXPECT_GT(out.pending(), 0u);
    EXPECT_EQ(wanted, 1);  // asked once to be told when there is room
    EXPECT_FALSE(over);
    std::string got;
    // No event loop runs here, so the test plays its part: emptying the reader's end makes room,
    // and flush() moves the next piece into it.
    while (out.pending() > 0) {
        got += readAll(pair.fds[1]);
        out.flush();
    }
    // The last flush() emptied the buffer into the socket, so its bytes still have to be read.
    got += readAll(pair.fds[1]);
    EXPECT_EQ(wanted, 0);
    EXPECT_EQ(got, expected);
}

TEST(BufferedOutputTest, PastTheLimitTheOwnerIsToldOnceAndAClosedOutputDropsWrites) {
    SocketPair pair;
    int overs = 0;
    BufferedOutput out(pair.fds[0], 64 * 1024, nullptr, [&] { ++overs; });
    const std::string block(1000, 'x');
    // Nobody reads, and 200 blocks of 1000 bytes go far past the limit of 65536. Many writes
    // follow the one that crosses it, yet the owner must hear of it once.
    for (int i = 0; i < 200; ++i) out.write(block);
    EXPECT_EQ(overs, 1);
    out.close();
    EXPECT_TRUE(out.closed());
    EXPECT_EQ(out.pending(), 0u);
    out.write("more");
    EXPECT_EQ(out.pending(), 0u);
}

TEST(KeyNamesTest, SpecialKeysAndCapitals) {
    // A key's release is its press code with 0x80 added, so 0x1E is followed by 0x9E, and
    // modifiers wrap the key they are held for. Pause is the exception: its one sequence holds
    // press and release together, and Ctrl goes around the whole of it.
    const struct {
        const char* keys;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"A", {0x2A, 0x1E, 0x9E, 0xAA}},  // a capital brings Shift
        {"a", {0x1E, 0x9E}},
        {"shift-A", {0x2A, 0x1E, 0x9E, 0xAA}},  // not twice
        {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"ctrl-pause", {0x1D, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x9D}},
        {"asterisk", {0x37, 0xB7}},  // the keypad's
        {"menu", {0xE0, 0x5D, 0xE0, 0xDD}},
        {"RET", {0x1C, 0x9C}},  // names without case
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(tarn::encodeKeyCombo(c.keys, bytes, error)) << c.keys << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.keys;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // Pause may end a combination, as in ctrl-pause above, but cannot be held for another key.
    EXPECT_FALSE(tarn::encodeKeyCombo("pause-a", bytes, error));
}

class Collected : public tarn::MonitorOutput {
public:
    void write(const std::string& text) override { text_ += text; }
    std::string text_;
};

// The members are built in the order they are declared, each from the ones before it, so that
// order matters. The loop is never run, so only what a command does at once can be seen.
class CommandTableTest : public ::testing::Test {
protected:
    // For commands that answer at once, which return nullptr. One that has to wait returns a
    // waiter instead, and the tests for those call commands.run themselves.
    std::string run(const std::string& line) {
        Collected out;
        EXPECT_EQ(commands.run(line, out), nullptr) << line;
        return out.text_;
    }

    tarn::EventLoop loop;
    tarn::MachineOptions options;
    tarn::Kernel kernel{options, loop};
    tarn::HostedMachineLink machine{kernel};
    int quits = 0;
    tarn::MonitorCommands commands{machine, [this] { ++quits; }};
};

TEST_F(CommandTableTest, HelpInfoAndShortQuit) {
    const struct {
        const char* line;
        const char* contains;
    } cases[] = {
        {"help wait-output", "usage: wait-output [--any] REGEX [SECONDS]\n"},
        {"help system_reset", "reboot the system"},
        {"help info", "  info processes: "},
        {"help q", "usage: quit\n"},
        {"help", "Lines starting with # are comments."},
        {"info", "processes: "},
        {"info", "pci: "},
        {"info", "windows: "},
        {"help nosuch", "error: unknown command 'nosuch'"},
    };
    for (const auto& c : cases) EXPECT_NE(run(c.line).find(c.contains), std::string::npos) << c.line;
    EXPECT_EQ(run("info").substr(run("info").size() - 3), "ok\n");
    EXPECT_EQ(run("q"), "ok\n");
    // Only "q" may have counted; "help q" in the table must not quit.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(tarn::MonitorCommands::isQuit(" q "));
    EXPECT_TRUE(tarn::MonitorCommands::isComment("  # a note"));
    EXPECT_FALSE(tarn::MonitorCommands::isComment("type #"));
}

TEST_F(CommandTableTest, HelpFitsEightyColumns) {
    std::vector<std::string> answers = {run("help"), run("info")};
    for (const std::string& name : tarn::MonitorCommands::commandNames()) answers.push_back(run("help " + name));
    for (const std::string& answer : answers) {
        size_t start = 0, end;
        // Measures each line without its newline, so exactly 80 characters still pass.
        while ((end = answer.find('\n', start)) != std::string::npos) {
            EXPECT_LE(end - start, 80u) << answer.substr(start, end - start);
            start = end + 1;
        }
    }
}

TEST_F(CommandTableTest, TabOffersTheWordsThatFitWhereTheCursorIs) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/tarn-complete-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The folder and the file both begin with "s", so "/s" offers both while "/sh" and "/sc" pick
    // one each. A folder is offered with a slash at its end.
    ASSERT_EQ(mkdir((dir + "/shots").c_str(), 0700), 0);
    std::ofstream(dir + "/screen.png") << "x";
    using Words = std::vector<std::string>;
    const struct {
        std::string before;
        Words words;
    } cases[] = {
        {"sys", {"system_reset"}},
        {"wait-", {"wait-output", "wait-window"}},
        {"info p", {"pci", "processes"}},
        {"info ", {"machine", "pci", "processes", "windows"}},
        {"help cl", {"close-window"}},
        {"sendkey ctr", {"ctrl", "ctrl_l", "ctrl_r"}},
        {"sendkey ctrl-alt-del", {"ctrl-alt-del", "ctrl-alt-delete"}},
        {"sendkey kp_e", {"kp_enter"}},
        {"screendump " + dir + "/s", {dir + "/screen.png", dir + "/shots/"}},
        {"fbdump " + dir + "/sh", {dir + "/shots/"}},
        {"info processes ", {}},  // no second topic
        {"nosuch a", {}},
        {"start /S", {"/SERVERS/"}},
        {"tr", {"trace"}},
        {"trace st", {"start", "stop"}},
        {"trace stop " + dir + "/sc", {dir + "/screen.png"}},
        {"trace start ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(commands.completions(c.before), c.words) << c.before;
    std::filesystem::remove_all(dir);
}

TEST_F(CommandTableTest, WaitsCheckTheirArguments) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"sleep", "error: usage: sleep SECONDS"},
        {"sleep -1", "error: usage: sleep SECONDS"},
        {"sleep 3601", "error: usage: sleep SECONDS"},
        {"sleep 1x", "error: usage: sleep SECONDS"},
        {"wait-window", "error: usage: wait-window CAPTION [SECONDS]"},
        {"wait-window Kelvo 5 6", "error: usage: wait-window CAPTION [SECONDS]"},
        {"wait-output --any", "error: usage: wait-output [--any] REGEX [SECONDS]"},
    };
    // rfind from position 0 can match only at the start, so this checks that the answer begins
    // with the error.
    for (const auto& c : cases) EXPECT_EQ(run(c.line).rfind(c.error, 0), 0u) << c.line;
    Collected out;
    auto sleep = commands.run("sleep 0.25", out);
    ASSERT_NE(sleep, nullptr);
    EXPECT_FALSE(sleep->done());
    const uint64_t now = tarn::EventLoop::nowMs();
    // 0.25 seconds is 250 ms, counted from slightly before `now` was read. The lower bound
    // therefore allows 50 ms of delay between the two, and the upper one leaves 10 ms to spare.
    EXPECT_GE(sleep->deadlineMs, now + 200);
    EXPECT_LE(sleep->deadlineMs, now + 260);
    sleep->finish(out, true);  // its time running out is its answer
    EXPECT_EQ(out.text_, "ok\n");
}

TEST_F(CommandTableTest, TraceTakesItsSubWordsAndStopsOnlyARunningTrace) {
    for (const char* line : {"trace", "trace go", "trace stop", "trace start now", "trace stop a b"})
        EXPECT_EQ(run(line), "error: usage: trace start | trace stop FILE\n") << line;
    // This line is well formed, so it gets past the usage check and fails because no trace was
    // started.
    EXPECT_EQ(run("trace stop x.json").rfind("error: no trace is running", 0), 0u);
}

TEST_F(CommandTableTest, BadPatternsAreRefusedAndBacktrackingOnesAnswer) {
    EXPECT_EQ(run("wait-output \"(\" 1").rfind("error: bad regular expression", 0), 0u);
    // Nothing to match in an unbooted machine; the pattern itself must not
    // cost more than linear time when it runs against the log.
    Collected out;
    // The quotes keep the pattern one word. Its nested stars give a backtracking matcher
    // exponentially many ways to split a line that lacks QQQ. Even with 0 seconds the command
    // hands back a waiter that is not yet done.
    auto waiter = commands.run("wait-output \"(.*)*QQQ\" 0", out);
    ASSERT_NE(waiter, nullptr);
    EXPECT_FALSE(waiter->done());
}

// EXPECT_EXIT runs the block in a child process. Signals are blocked first, since SIGTERM's
// default action would kill the child at once and it would have no exit code. The main thread only
// pauses, so the exit with 143 (128 + 15) has to come from the watch.
TEST(StopSignalWatchTest, EndsTheProcessWhenTheLoopIsBusy) {
    // The loop never runs: a stop signal must still end the process, after
    // the grace time, with 128 + the signal's number.
    EXPECT_EXIT(
        {
            tarn::StopSignalWatch::blockSignals();
            tarn::EventLoop loop;
            tarn::StopSignalWatch watch(100);
            watch.start(loop, [] {});
            kill(getpid(), SIGTERM);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "did not stop in time");
}

// Exit code 7 is reached only if the callback ran and loop.run() returned. The long grace time
// keeps the watch from ending the child first, which would give 130 (128 + 2) for SIGINT.
TEST(StopSignalWatchTest, AStopSignalAsksTheLoopFirst) {
    EXPECT_EXIT(
        {
            tarn::StopSignalWatch::blockSignals();
            tarn::EventLoop loop;
            tarn::StopSignalWatch watch(60000);
            watch.start(loop, [&] {
                watch.stopped();
                loop.stop();
            });
            kill(getpid(), SIGINT);
            loop.run();
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
