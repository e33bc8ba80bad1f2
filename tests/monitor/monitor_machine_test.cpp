// The monitor of a booted machine over its Unix socket and with --script:
// long answers to slow readers, a reader that never reads, several clients,
// lines over the limit, dumps that follow no link, patterns that
// would backtrack, a script's exit status, the system reset and the
// everyday commands.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::monotonicMs;
using tarntest::ProcessRow;

namespace {

// Writes the whole text, since one write may take only a part of it. The 30 seconds are for each
// wait for room, not for the whole, so a long text may take longer as long as the other side keeps
// reading.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 30000) <= 0) return false;
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `answers` lines "ok" or "error: ..." have come, or the time
// runs out; the lines as read.
std::vector<std::string> readAnswers(int fd, int answers, int seconds) {
    std::vector<std::string> lines;
    std::string pending;
    const long long deadline = monotonicMs() + seconds * 1000LL;
    while (answers > 0 && monotonicMs() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        // Short waits let the loop see its deadline even when nothing comes.
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A line cut by the end of a read stays in pending until its rest arrives. Bytes read
        // after the last wanted answer are dropped on return, so a caller has to ask for as many
        // answers as it sent commands, or the next reader on this connection misses some.
        while ((end = pending.find('\n')) != std::string::npos && answers > 0) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            if (lines.back() == "ok" || lines.back().rfind("error:", 0) == 0) --answers;
        }
    }
    return lines;
}

// Runs tarn-machine with a script and standard input at end of file; its
// exit status (-1 when it did not end in time).
int runScript(const std::string& script, std::string& output, const std::vector<std::string>& extra = {}) {
    // mkdtemp writes the name it chose into this array, so it cannot be a constant.
    char pattern[] = "/tmp/tarn-script-XXXXXX";
    if (!mkdtemp(pattern)) return -1;
    const std::string dir = pattern;
    std::ofstream(dir + "/script") << script;
    const std::string log = dir + "/out";
    std::vector<std::string> args = {"--display", "none",         "--root", MachineSession::rootDir(),
                                     "--script",  dir + "/script"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = MachineSession::launch(args, log);
    if (pid < 0) return -1;
    int status = -1;
    const long long deadline = monotonicMs() + 60000;
    // WNOHANG gives 0 while the machine still runs, so the loop can keep its own limit of 60
    // seconds. Past it the process is killed and then waited for, so that no zombie stays behind.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (monotonicMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(20000);
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // A machine ended by a signal also gives -1, which no expected status in these tests equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets a machine of its own, started with the fixture object. A failed boot is a fatal
// failure in SetUp, so the test's body does not run against a dead machine.
class MonitorMachineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    MachineSession machine;
};

TEST_F(MonitorMachineTest, LongAnswersReachASlowReaderWhole) {
    // 600 programs, each printing its lines and ending.
    for (int i = 0; i < 600; ++i) {
        const MonitorAnswer a = machine.command("start /APPS/tape_demo");
        ASSERT_TRUE(a.ok && a.resultCode() == "0") << a.text() << a.error;
    }
    const MonitorAnswer last = machine.command("start /APPS/tape_demo");
    ASSERT_EQ(last.resultCode(), "0");
    // The thread id begins at index 7 of the answer's second line, after a word and a space.
    // Waiting for this program's output below makes sure its line is in the console before the
    // console is asked for.
    const std::string tid = last.lines.at(1).substr(7);
    ASSERT_TRUE(machine.waitOutput("^tape_demo\\[" + tid + "\\] zyxw", 60));

    // Both questions at once, and nothing read for a while: the answers
    // pile up in the monitor, not in the socket.
    const int fd = machine.monitorFd();
    ASSERT_TRUE(writeAll(fd, "info processes\nconsole\n"));
    usleep(500 * 1000);
    const std::vector<std::string> lines = readAnswers(fd, 2, 120);
    ASSERT_FALSE(lines.empty());
    // The first "ok" ends the process list; everything after it belongs to the console's answer.
    // This index is the border for both loops below.
    size_t infoEnd = 0;
    while (infoEnd < lines.size() && lines[infoEnd] != "ok") ++infoEnd;
    ASSERT_LT(infoEnd, lines.size()) << "info processes lost its ok";
    ASSERT_EQ(lines.back(), "ok") << "console lost its ok";
    EXPECT_EQ(lines[0], "TID NAME STATE HOSTPID STATUS");
    size_t tapeRows = 0;
    for (size_t i = 1; i < infoEnd; ++i) {
        std::istringstream row(lines[i]);
        std::string t, name, state, pid;
        ASSERT_TRUE(row >> t >> name >> state >> pid) << "a torn row: " << lines[i];
        // A "-" is accepted only for an ended program; any other value must be all digits, so a
        // row with bytes lost or mixed in is likely to show here.
        EXPECT_TRUE(pid == "-" ? state == "ended" : pid.find_first_not_of("0123456789") == std::string::npos)
            << "a host pid while it lives, - once ended: " << lines[i];
        if (name == "tape_demo") ++tapeRows;
    }
    EXPECT_GT(tapeRows, 0u);
    // The console answer holds whole tagged lines, up to the last program's.
    bool lastSeen = false;
    // Starts after the first "ok" and stops before the last line, which is the console's own "ok"
    // and has no tag.
    for (size_t i = infoEnd + 1; i + 1 < lines.size(); ++i) {
        ASSERT_NE(lines[i].find("] "), std::string::npos) << "a torn console line: " << lines[i];
        lastSeen = lastSeen || lines[i].rfind("tape_demo[" + tid + "] zyxw", 0) == 0;
    }
    EXPECT_TRUE(lastSeen);
    EXPECT_TRUE(machine.command("info").ok);  // the connection is in step
}

TEST_F(MonitorMachineTest, AClientThatNeverReadsIsDisconnectedWithAReason) {
    const int fd = machine.monitorFd();
    // About 24 MB of help, not read.
    std::string many;
    // The questions are just 100,000 bytes, 5 for each of 20,000 lines; it is the answers that
    // grow large.
    for (int i = 0; i < 20000; ++i) many += "help\n";
    ASSERT_TRUE(writeAll(fd, many));
    // Another client is served meanwhile.
    const int other = machine.connectClient();
    ASSERT_GE(other, 0);
    ASSERT_TRUE(writeAll(other, "info\n"));
    const std::vector<std::string> answer = readAnswers(other, 1, 30);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), "ok");
    close(other);
    // Having read nothing for the stated time, the first is let go, seen
    // without reading a byte.
    const long long deadline = monotonicMs() + 120000;
    bool ended = false;
    while (!ended && monotonicMs() < deadline) {
        // POLLIN is left out on purpose: unread answers would make every poll return at once and
        // hide the hangup. POLLHUP is reported without being asked for.
        pollfd p = {fd, POLLRDHUP, 0};
        ended = poll(&p, 1, 1000) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
    }
    ASSERT_TRUE(ended);
    // It was the session's own connection that was ended, so the session needs a new one before it
    // can ask for the console line.
    ASSERT_TRUE(machine.reconnect(30));
    EXPECT_TRUE(
        machine.waitOutput("^kernel\\[0\\] monitor client disconnected: nothing of its answers read for 30 s", 10));
}

TEST_F(MonitorMachineTest, ALineOverTheLimitIsOneErrorAndNoneOfItRuns) {
    const int fd = machine.monitorFd();
    const std::string command = " start /APPS/pci_probe";
    const size_t sizes[] = {17 * 4096, 10u << 20};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        // The filler makes the line exactly size bytes without its newline, for example 69,632 for
        // the first size. It ends in a real command, so a monitor that dropped the beginning and
        // took the rest as a new line would start pci_probe.
        const std::string line = std::string(size - command.size(), 'x') + command;
        ASSERT_TRUE(writeAll(fd, line + "\ninfo\n"));
        // Two answers are expected, the error and that of info. If the long line were answered in
        // pieces, the second answer would be another error and the last line would not be "ok".
        const std::vector<std::string> lines = readAnswers(fd, 2, 60);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "error: line too long: " + std::to_string(size) + " bytes");
        EXPECT_EQ(lines.back(), "ok");
    }
    // The process list also shows ended programs, so a pci_probe that ran and finished already
    // would be found too.
    for (const ProcessRow& r : machine.processes()) EXPECT_NE(r.name, "pci_probe");
    EXPECT_TRUE(machine.command("info").ok);
}

TEST_F(MonitorMachineTest, SeveralClientsEachGetTheirOwnAnswers) {
    // The test's own client stays connected, idle; two more come.
    const int a = machine.connectClient();
    const int b = machine.connectClient();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The two clients ask different things, so an answer sent to the wrong one is noticed. The
    // unknown command's error counts as one answer, which is why two are read from b.
    ASSERT_TRUE(writeAll(a, "help start\n"));
    ASSERT_TRUE(writeAll(b, "no-such-command\ninfo\n"));
    const std::vector<std::string> fromA = readAnswers(a, 1, 30);
    const std::vector<std::string> fromB = readAnswers(b, 2, 30);
    ASSERT_FALSE(fromA.empty());
    EXPECT_EQ(fromA.back(), "ok");
    EXPECT_NE(fromA.front().find("usage: start"), std::string::npos);
    ASSERT_FALSE(fromB.empty());
    EXPECT_EQ(fromB.front().rfind("error: ", 0), 0u);
    EXPECT_EQ(fromB.back(), "ok");
    close(a);
    close(b);
    EXPECT_TRUE(machine.command("info").ok);
}

TEST_F(MonitorMachineTest, AConsoleAnswerOfAnySizeReachesItsReader) {
    const MonitorAnswer started = machine.command("start /TESTS/mt_probe");
    ASSERT_EQ(started.resultCode(), "0");
    const std::string tid = started.lines.at(1).substr(started.lines.at(1).find(' ') + 1);
    ASSERT_TRUE(machine.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready"));
    // About 30 MB of console lines, more than a client used to be let leave unread.
    ASSERT_TRUE(machine.command("send " + tid + " 119 7500").ok);
    // The console is asked for only once all the chatter is in it; otherwise the count below could
    // fall short.
    ASSERT_TRUE(machine.waitOutput("probe: chatter done", 60));
    const int fd = machine.monitorFd();
    ASSERT_TRUE(writeAll(fd, "console\n"));
    const std::vector<std::string> lines = readAnswers(fd, 1, 120);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ok");
    // Only lines of more than 4000 characters are counted, which leaves out the boot's short ones:
    // 7500 of them come to over 30,000,000 bytes.
    EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.size() > 4000; }), 7500);
    EXPECT_TRUE(machine.command("info").ok);
}

TEST_F(MonitorMachineTest, DumpsReplaceTheirNameAndFollowNoLink) {
    const std::string victim = machine.tempPath("victim");
    std::ofstream(victim) << "keep me";
    for (const char* command : {"screendump", "fbdump"}) {
        SCOPED_TRACE(command);
        const std::string file = machine.tempPath(std::string(command) + ".png");
        // The dump's name is already taken by a link to the victim. Writing through it would
        // destroy the victim's text; the dump has to put a file of its own in the link's place.
        ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
        ASSERT_TRUE(machine.command(std::string(command) + " " + file).ok);
        struct stat st;
        // lstat looks at the name itself. stat would follow a link that was still there and report
        // the victim, a regular file, so the check would pass wrongly.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        tarntest::Image image;
        EXPECT_TRUE(tarntest::readPng(file, image));
        // Again over the file it made: replaced, and nothing left beside it.
        ASSERT_TRUE(machine.command(std::string(command) + " " + file).ok);
        // A folder that does not exist must give an error answer, and the dump does not make the
        // folder.
        EXPECT_FALSE(machine.command(std::string(command) + " " + machine.tempPath("no-such-folder/x.png")).ok);
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep me");
    size_t files = 0;
    // Counts names that begin with a dot in the victim's folder, the form of temporary file looked
    // for here.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(victim).parent_path()))
        files += e.path().filename().string()[0] == '.' ? 1 : 0;
    EXPECT_EQ(files, 0u) << "a temporary file was left";
}

TEST_F(MonitorMachineTest, BacktrackingPatternsAnswerWithinTheirTime) {
    // A line for the pattern to chew on.
    ASSERT_TRUE(machine.command("start /APPS/tape_demo").ok);
    ASSERT_TRUE(machine.waitOutput("zyxw", 30));
    const long long before = monotonicMs();
    // Nested repeats can split a line in very many ways, and without a QQQ in it a backtracking
    // matcher tries them all. The command has 2 seconds; the client waits up to 60, so the
    // monitor's own error arrives rather than the client's timeout.
    const MonitorAnswer a = machine.command("wait-output \"(.*)*QQQ\" 2", 60);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "no matching output in time");
    // The bound is far above the 2 seconds asked for, to leave room for a slow host while still
    // catching a matcher that runs on.
    EXPECT_LT(monotonicMs() - before, 30000);
    // This pattern also matches the empty text at a line's end, so with the backlog allowed it
    // must succeed, however many ways there are to split a run of a's.
    EXPECT_TRUE(machine.command("wait-output --any \"(a|aa)*$\" 2").ok);
    // The C++ literal puts two backslashes on the wire. A refused pattern must be named as such at
    // the start of the error, not end as a wait that ran out.
    EXPECT_EQ(machine.command("wait-output \"(\\\\1)\" 1").error.rfind("bad regular expression", 0), 0u);
}

TEST(MonitorScriptTest, TheExitStatusSaysWhetherEveryCommandWorked) {
    // One failed command makes the status 1, even when later ones work, as the quit after
    // no-such-command shows. A script without quit ends the machine at its last line. The wait
    // after system_reset has no --any, so only the second boot's line can satisfy it.
    const struct {
        const char* script;
        int status;
    } cases[] = {
        {"# boots, looks, ends\ninfo processes\nquit\n", 0},
        {"info processes\nno-such-command\nquit\n", 1},
        {"info processes\nwait-output NEVER-PRINTED 1\nquit\n", 1},
        {"start no_such_program\nwait-output --any \"boot finished\" 5\n", 0},  // a result code is no failure
        // Only lines after the command count, --any takes the backlog too.
        {"wait-output --any \"boot finished\" 10\nwait-output \"boot finished\" 1\n", 1},
        {"system_reset\nwait-output \"boot finished\" 20\nsleep 0.2\n", 0},
        {"sendkey no-such-key\n", 1},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(runScript(c.script, output), c.status) << c.script << "\n" << output;
    }
}

TEST(MonitorScriptTest, EachCommandIsEchoedBeforeItsAnswerUnlessQuiet) {
    std::string output;
    ASSERT_EQ(runScript("# not echoed\nstart no_such_program\nquit\n", output), 0) << output;
    // The text is matched as one piece, so the order is checked as well: echo, result, "ok", and
    // only then the next command's echo.
    EXPECT_NE(output.find("> start no_such_program\n1 (no such file)\nok\n> quit\nok\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("> # not echoed"), std::string::npos) << output;
    // Standard input is no terminal here: no word of one.
    EXPECT_EQ(output.find("This terminal"), std::string::npos) << output;
    // These two commands print nothing but their "ok", so the two must stand directly one after
    // the other, and any "> " in the output could only be an echo or a stray one.
    ASSERT_EQ(runScript("sleep 0\nquit\n", output, {"--quiet"}), 0) << output;
    EXPECT_EQ(output.find("> "), std::string::npos) << output;
    EXPECT_NE(output.find("ok\nok\n"), std::string::npos) << output;
}

TEST_F(MonitorMachineTest, EverydayCommands) {
    // ok and the result code are separate: starting a missing program is a command that worked,
    // with code 1 in its text. An empty contains is found in any text, so those rows check only
    // ok.
    const struct {
        const char* line;
        bool ok;
        const char* contains;
    } cases[] = {
        {"help start", true, "usage: start PATH|NAME"},
        {"info", true, "processes: "},
        {"start tape_demo", true, "0 (started)"},  // /APPS/ by default, as the shell
        {"start no_such_program", true, "1 (no such file)"},
        {"start /APPS/no_such_program", true, "1 (no such file)"},
        {"start /TESTS", true, "1 (no such file)"},
        {"sendkey A", true, ""},
        {"sendkey pause", true, ""},
        {"sendkey asterisk", true, ""},
        {"sendkey menu", true, ""},
    };
    for (const auto& c : cases) {
        const MonitorAnswer a = machine.command(c.line);
        EXPECT_EQ(a.ok, c.ok) << c.line << ": " << a.error;
        EXPECT_NE(a.text().find(c.contains), std::string::npos) << c.line << ": " << a.text();
    }
    // A window is waited for by its caption; sync after a start waits until
    // the program is back in receive, and says only so much.
    EXPECT_EQ(machine.command("wait-window \"K e l v o\" 1").error, "no such window in time");
    ASSERT_TRUE(machine.command("start kelvo").ok);
    EXPECT_TRUE(machine.command("sync 20").ok);
    const MonitorAnswer window = machine.command("wait-window \"K e l v o\" 20", 40);
    ASSERT_TRUE(window.ok) << window.error;
    // The full caption has a space in front and " 0 " behind, so the wait above matched on a part
    // of it.
    EXPECT_NE(window.text().find("visible caption=\" K e l v o 0 \""), std::string::npos) << window.text();
    // A comment has no answer: the next line's answer comes first.
    ASSERT_TRUE(writeAll(machine.monitorFd(), "# a note\n"));
    const MonitorAnswer a = machine.command("help q");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.lines.at(0), "usage: quit");
    // q ends the machine.
    ASSERT_TRUE(writeAll(machine.monitorFd(), "q\n"));
    EXPECT_EQ(machine.quit(30), 0);
}

TEST_F(MonitorMachineTest, KillSaysInTheConsoleWhoEndedTheProgram) {
    const MonitorAnswer probe = machine.command("start /TESTS/mt_probe");
    ASSERT_EQ(probe.resultCode(), "0");
    const std::string tid = probe.lines.at(1).substr(7);
    // Killed only once it is ready, so the line below tells of a running program and not of one
    // still starting.
    ASSERT_TRUE(machine.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready"));
    ASSERT_TRUE(machine.command("kill " + tid).ok);
    EXPECT_TRUE(machine.waitOutput("^kernel\\[0\\] mt_probe\\[" + tid + "\\] ended by the monitor$", 10))
        << machine.console();
}

TEST_F(MonitorMachineTest, SystemResetEndsEveryProgramAndBootsAgain) {
    const MonitorAnswer probe = machine.command("start /TESTS/mt_probe");
    ASSERT_EQ(probe.resultCode(), "0");
    const std::string tid = probe.lines.at(1).substr(7);
    ASSERT_TRUE(machine.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready"));
    std::vector<std::string> before;
    // Programs that had ended before the reset are left out; the list holds just those that the
    // reset has to end.
    for (const ProcessRow& r : machine.processes())
        if (r.state != "ended") before.push_back(r.tid);

    ASSERT_TRUE(machine.command("system_reset").ok);
    // Every program of before has ended; new servers run.
    bool rebooted = false;
    // The reset goes on while the process list is asked for, so the state is polled every 50 ms
    // for up to 30 seconds.
    for (const long long end = monotonicMs() + 30000; !rebooted && monotonicMs() < end; usleep(50 * 1000)) {
        int newShells = 0;
        bool oldAlive = false;
        for (const ProcessRow& r : machine.processes()) {
            const bool old = std::find(before.begin(), before.end(), r.tid) != before.end();
            if (old && r.state != "ended") oldAlive = true;
            if (!old && r.name == "shell_server" && r.state != "ended") ++newShells;
        }
        // Both must hold in the same list. With 3 and 5 alive before, a list with both ended and a
        // new shell_server 9 passes; with 5 still alive, or two new shells, the loop goes on.
        rebooted = !oldAlive && newShells == 1;
    }
    ASSERT_TRUE(rebooted) << machine.command("info processes").text();
    // The old thread id still has its exit status after the reset, and this gives the reason for
    // the end.
    EXPECT_EQ(machine.waitExitStatus(tid, 10), "ended by a system reset");
    // The second boot finishes; then the new keyboard server and shell take keys.
    bool booted = false;
    for (const long long end = monotonicMs() + 30000; !booted && monotonicMs() < end; usleep(50 * 1000)) {
        const std::string log = machine.console("MONITOR.BIN");
        const size_t first = log.find("MONITOR.BIN: boot finished");
        // The console keeps the first boot's lines, so a single "boot finished" proves nothing.
        // The second search starts one character after the first hit and so finds only a later
        // line.
        booted = first != std::string::npos && log.find("MONITOR.BIN: boot finished", first + 1) != std::string::npos;
    }
    ASSERT_TRUE(booted);
    // Typed keys need the new servers to be waiting for them, so the session syncs before it
    // types.
    ASSERT_TRUE(machine.sync(30));
    // The literal sends a backslash and an n for the type command to read; a real newline would
    // end the monitor's line there.
    ASSERT_TRUE(machine.command("type tape_demo\\n").ok);
    ASSERT_TRUE(machine.waitOutput("^tape_demo\\[[0-9a-f]+\\] zyxw", 30));
}

}  // namespace
