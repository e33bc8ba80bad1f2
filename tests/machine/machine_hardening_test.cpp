// The machine under floods, stalls and programs that misbehave: interrupts
// that find a full mailbox, interrupt lines claimed twice, programs cut off
// from the kernel, thousands of starts with the display stalled, a browser
// machine whose standard input ends.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::monotonicMs;
using tarntest::ProcessRow;

namespace {

// Starts a probe and waits for its ready line; its thread id in hex.
std::string startProbe(MachineSession& m) {
    const MonitorAnswer a = m.command("start /TESTS/mt_probe");
    if (!a.ok || a.lines.size() < 2 || a.resultCode() != "0") return "";
    const std::string tid = a.lines[1].substr(a.lines[1].find(' ') + 1);
    if (!m.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready")) return "";
    return tid;
}

std::string tidOf(MachineSession& m, const std::string& name) {
    for (const ProcessRow& r : m.processes())
        if (r.name == name && r.state != "ended") return r.tid;
    return "";
}

ProcessRow rowOf(MachineSession& m, const std::string& tid) {
    for (const ProcessRow& r : m.processes())
        if (r.tid == tid) return r;
    return ProcessRow{};
}

// A field of /proc/PID/status in kB ("RssAnon"), -1 when missing.
long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The first child of parent whose command name is name, -1 for none.
pid_t childNamed(pid_t parent, const std::string& name) {
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Starts count programs of path in batches and waits until none of them
// runs any more; false when a start failed or they did not end in time.
bool startMany(MachineSession& m, const std::string& path, const std::string& name, int count) {
    constexpr int kBatch = 50;  // the answers fit the monitor socket's buffer
    for (int done = 0; done < count; done += kBatch) {
        const std::vector<std::string> lines(static_cast<size_t>(std::min(kBatch, count - done)), "start " + path);
        for (const MonitorAnswer& a : m.commands(lines))
            if (!a.ok || a.lines.empty() || a.resultCode() != "0") {
                ADD_FAILURE() << "start " << path << " answered: " << a.text() << " " << a.error;
                return false;
            }
    }
    const long long deadline = monotonicMs() + 60000;
    for (;;) {
        bool running = false;
        for (const ProcessRow& r : m.processes()) running |= r.name == name && (r.state != "ended" || r.status == "?");
        if (!running) return true;
        if (monotonicMs() > deadline) {
            ADD_FAILURE() << name << " still running after a minute";
            return false;
        }
        usleep(50 * 1000);
    }
}

// Under AddressSanitizer freed memory sits in quarantine instead of being
// used again, so memory figures say nothing there: the starts still run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryFiguresCount = false;
#else
constexpr bool kMemoryFiguresCount = true;
#endif

class HardeningTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.booted()) << machine.bootError(); }
    MachineSession machine;
};

TEST_F(HardeningTest, KeysTypedAfterAFloodOfTheKeyboardServerAllArrive) {
    const std::string keyboard = tidOf(machine, "keyboard_server");
    ASSERT_FALSE(keyboard.empty());
    // More ignored messages than its mailbox holds, then typing, in one
    // batch: the first interrupts find the mailbox full and must wait.
    std::vector<std::string> lines(1100, "send " + keyboard + " 3");
    lines.push_back("type pci_probe\\n");
    ASSERT_TRUE(machine.flood(lines));
    EXPECT_TRUE(machine.waitOutput("^pci_probe\\[[0-9a-f]+\\] (DeviceNo=|Device Not Exist)", 30)) << machine.console();
}

TEST_F(HardeningTest, AnInterruptLineHasOneOwnerUntilItEnds) {
    const std::string a = startProbe(machine), b = startProbe(machine);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    auto claim = [&](const std::string& who, int irq, const std::string& result) {
        EXPECT_TRUE(machine.command("send " + who + " 111 " + std::to_string(irq)).ok);
        return machine.waitOutput("^mt_probe\\[" + who + "\\] probe: set_irq " + std::to_string(irq) + " -> " + result +
                                  "$");
    };
    EXPECT_TRUE(claim(a, 1, "[1-9][0-9]*")) << "the keyboard server holds IRQ 1";
    for (int kernels : {0, 2}) EXPECT_TRUE(claim(a, kernels, "[1-9][0-9]*")) << "IRQ " << kernels << " is the kernel's";
    EXPECT_TRUE(claim(a, 16, "[1-9][0-9]*")) << "there is no IRQ 16";
    EXPECT_TRUE(claim(a, 5, "0"));
    EXPECT_TRUE(claim(a, 5, "0")) << "the owner may ask again";
    EXPECT_TRUE(claim(b, 5, "[1-9][0-9]*"));
    ASSERT_TRUE(machine.command("send " + a + " 107 0").ok);
    ASSERT_FALSE(machine.waitExitStatus(a, 20).empty());
    EXPECT_TRUE(claim(b, 5, "0")) << "the line is free once its owner ended";

    // The keyboard still reaches the shell.
    ASSERT_TRUE(machine.command("type pci_probe\\n").ok);
    EXPECT_TRUE(machine.waitOutput("^pci_probe\\[[0-9a-f]+\\] (DeviceNo=|Device Not Exist)", 30));
}

// Sends probe who the message "code arg" and returns what it printed for it:
// the rest of its last line starting with prefix before a marker message
// sent after it ("" when there is none).
std::string probeSays(MachineSession& m, const std::string& who, const std::string& message,
                      const std::string& prefix) {
    static int markers = 0;
    char marker[16];
    snprintf(marker, sizeof marker, "%x", ++markers);
    if (!m.command("send " + who + " " + message).ok ||
        !m.command("send " + who + " 200 " + std::to_string(markers)).ok)
        return "";
    const std::string markerLine = "[" + who + "] probe: message code=c8 arg1=" + marker + " ";
    if (!m.waitOutput("^mt_probe\\[" + who + "\\] probe: message code=c8 arg1=" + marker + " ")) return "";
    const std::string console = m.console("mt_probe");
    const size_t end = console.rfind(markerLine);
    const std::string said = "[" + who + "] probe: " + prefix;
    const size_t at = console.rfind(said, end);
    if (at == std::string::npos || end == std::string::npos) return "";
    const size_t from = at + said.size();
    return console.substr(from, console.find('\n', from) - from);
}

// Makes a region of bytes in probe who; its handle, "" when refused.
std::string makeRegion(MachineSession& m, const std::string& who, uint32_t bytes) {
    const std::string said = probeSays(m, who, "116 " + std::to_string(bytes), "region ");
    const size_t space = said.find(' ');
    if (said.find(" made") == std::string::npos || space == std::string::npos) return "";
    return said.substr(0, space);
}

TEST_F(HardeningTest, ARegionGoesWhenItsLastHolderLetsGo) {
    const std::string a = startProbe(machine), b = startProbe(machine), c = startProbe(machine);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    // "ok" or "failed": what probe who gets when it maps handle now.
    auto map = [&](const std::string& who, const std::string& handle) {
        return probeSays(machine, who, "117 " + handle, "map " + handle + " ");
    };
    auto end = [&](const std::string& who) {
        ASSERT_TRUE(machine.command("send " + who + " 107 0").ok);
        ASSERT_FALSE(machine.waitExitStatus(who, 20).empty());
    };

    // Handed over: it outlives its maker while the other still holds it,
    // and goes the moment that one unmaps it.
    const std::string shared = makeRegion(machine, a, 1 << 20);
    ASSERT_FALSE(shared.empty()) << machine.console();
    EXPECT_EQ(map(b, shared), "ok");
    end(a);
    EXPECT_EQ(map(c, shared), "ok");
    ASSERT_TRUE(machine.command("send " + b + " 118 " + shared).ok);
    ASSERT_TRUE(machine.command("send " + c + " 118 " + shared).ok);
    // Both have let go once they have handled what they were sent.
    ASSERT_TRUE(machine.sync(10));
    EXPECT_EQ(map(b, shared), "failed") << "no holder is left";

    // Never handed over: it goes with its maker, at once (not a grace
    // period later).
    const std::string kept = makeRegion(machine, b, 1 << 20);
    ASSERT_FALSE(kept.empty());
    end(b);
    EXPECT_EQ(map(c, kept), "failed");

    // The machine's regions are bounded in all: 64 MiB ones run out before
    // 16 of them, however many programs ask.
    int made = 0;
    for (int i = 0; i < 20; ++i) made += !makeRegion(machine, c, 64u << 20).empty();
    EXPECT_GE(made, 8);
    EXPECT_LT(made, 17);
}

// The first kernel log line matching pattern within seconds, "" when none.
std::string waitKernelLog(MachineSession& m, const std::regex& pattern, int seconds) {
    const long long deadline = monotonicMs() + seconds * 1000LL;
    do {
        for (const std::string& line : m.command("klog").lines)
            if (std::regex_search(line, pattern)) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (monotonicMs() < deadline);
    return "";
}

TEST(HardeningBootServerTest, ABootServerKilledFromOutsideComesBackAndKeysReachAFreshShell) {
    for (const std::string server : {"keyboard_server", "shell_server"}) {
        MachineSession machine;
        ASSERT_TRUE(machine.booted()) << machine.bootError();
        const std::string tid = tidOf(machine, server);
        const long pid = rowOf(machine, tid).pid;
        ASSERT_GT(pid, 0) << server;
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        const std::regex restarted(server + "\\[" + tid + "\\] ended: signal 9[^;]*; started again as " + server +
                                   "\\[[0-9a-f]+\\]$");
        EXPECT_NE(waitKernelLog(machine, restarted, 20), "") << server << "\n" << machine.command("klog").text();
        if (server == "keyboard_server") {
            // The shell booted after it starts afresh and registers with the new one.
            const std::regex shell("shell_server after keyboard_server; started again as shell_server\\[");
            EXPECT_NE(waitKernelLog(machine, shell, 20), "") << machine.command("klog").text();
        }
        // Keys typed before the fresh shell has registered would reach no one:
        // it says it is ready (to MONITOR.BIN) once it has.
        const std::string shell = tidOf(machine, "shell_server");
        ASSERT_FALSE(shell.empty()) << server;
        EXPECT_TRUE(machine.waitOutput("MONITOR.BIN: got code=5 .* from=" + shell + "$", 20)) << server << "\n"
                                                                                              << machine.console();
        ASSERT_TRUE(machine.command("type pci_probe\\n").ok);
        EXPECT_TRUE(machine.waitOutput("^pci_probe\\[[0-9a-f]+\\] (DeviceNo=|Device Not Exist)", 30))
            << server << "\n"
            << machine.console();
        // Asked to end, it stays ended.
        const std::string again = tidOf(machine, server);
        ASSERT_TRUE(machine.command("kill " + again).ok);
        ASSERT_FALSE(machine.waitExitStatus(again, 20).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(tidOf(machine, server), "") << server << " came back although it was asked to end";
    }
}

TEST_F(HardeningTest, ProgramsCutOffFromTheKernelAreReallyEnded) {
    const struct {
        const char* code;
        const char* status;
    } cases[] = {
        {"112", "ended by the kernel (malformed request)"},
        {"113", "ended by the kernel (closed its kernel connection)"},
    };
    for (const auto& c : cases) {
        const std::string p = startProbe(machine);
        ASSERT_FALSE(p.empty());
        const long pid = rowOf(machine, p).pid;
        ASSERT_TRUE(machine.command("send " + p + " " + c.code).ok);
        // Reaped: the host process is gone, not only marked ended.
        EXPECT_EQ(machine.waitExitStatus(p, 20), c.status) << c.code << "\n" << machine.console();
        // A confined program dies with its launcher, a moment after it.
        bool gone = false;
        for (int i = 0; i < 250 && !gone; ++i, usleep(20 * 1000))
            gone = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(gone) << c.code;
    }
    EXPECT_TRUE(machine.waitOutput("^kernel\\[0\\] mt_probe\\[[0-9a-f]+\\] sent an empty packet to the kernel"));
}

TEST(HardeningLimitTest, LiveProgramsAreLimitedWithTheirOwnResultCode) {
    MachineSession machine({"--max-programs", "6"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    size_t live = 0;  // MONITOR.BIN and the servers it started
    for (const ProcessRow& r : machine.processes()) live += r.state != "ended";
    ASSERT_LT(live, 6u);
    std::vector<std::string> probes;
    for (; live < 6; ++live) probes.push_back(startProbe(machine));
    for (const std::string& p : probes) ASSERT_FALSE(p.empty());
    const MonitorAnswer refused = machine.command("start /TESTS/mt_probe");
    ASSERT_TRUE(refused.ok);
    ASSERT_FALSE(refused.lines.empty());
    EXPECT_EQ(refused.resultCode(), "6");

    ASSERT_TRUE(machine.command("send " + probes[0] + " 107 0").ok);
    ASSERT_FALSE(machine.waitExitStatus(probes[0], 20).empty());
    EXPECT_FALSE(startProbe(machine).empty()) << "an ended program frees its place";
}

// Kernel anonymous memory before and after 2000 further starts, with the
// display stopped (SIGSTOP) and with it running: the process table keeps a
// bounded number of ended entries and the queue toward a stalled display is
// bounded, so neither grows with the number of starts.
// Whether a host process has gone (or is only a zombie left to reap).
bool hostProcessGone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return true;
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

TEST(HardeningKernelDeathTest, ProgramsAsleepOnTheirChannelEndWithAKilledKernel) {
    // A program waiting for a message sleeps on its channel page with no
    // time limit: only its death signal can end it when the kernel dies.
    // (The session's own goodbye then writes to a closed socket.)
    signal(SIGPIPE, SIG_IGN);
    MachineSession machine;
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const std::string p = startProbe(machine);
    ASSERT_FALSE(p.empty());
    const long pid = rowOf(machine, p).pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(machine.pid(), SIGKILL), 0);
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i, usleep(20 * 1000)) gone = hostProcessGone(static_cast<pid_t>(pid));
    EXPECT_TRUE(gone);
}

TEST(HardeningMemoryTest, KernelMemoryIsFlatOverThousandsOfStarts) {
    if (access((MachineSession::buildDir() + "/machine/tarn-display").c_str(), X_OK) != 0)
        GTEST_SKIP() << "tarn-display is not built";
    MachineSession machine({"--display", "browser", "--listen", "0"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    pid_t display = -1;
    for (int i = 0; i < 500 && display < 0; ++i, usleep(20000)) display = childNamed(machine.pid(), "tarn-display");
    ASSERT_GT(display, 0) << machine.machineOutput();

    // Under AddressSanitizer the figures are not checked: fewer starts do.
    constexpr int kStarts = kMemoryFiguresCount ? 2000 : 300;
    constexpr long kSlackKb = 2048;
    const std::string quick = "/TESTS/mt_quick";
    ASSERT_TRUE(startMany(machine, quick, "mt_quick", 400));  // fills the table's ended entries
    const long runningBefore = statusKb(machine.pid(), "RssAnon");
    const long long t0 = monotonicMs();
    ASSERT_TRUE(startMany(machine, quick, "mt_quick", kStarts));
    const long runningAfter = statusKb(machine.pid(), "RssAnon");
    const long long runningMs = monotonicMs() - t0;

    ASSERT_EQ(kill(display, SIGSTOP), 0);
    ASSERT_TRUE(startMany(machine, quick, "mt_quick", 200));  // fills the display's socket
    const long stalledBefore = statusKb(machine.pid(), "RssAnon");
    const long long t1 = monotonicMs();
    ASSERT_TRUE(startMany(machine, quick, "mt_quick", kStarts));
    const long stalledAfter = statusKb(machine.pid(), "RssAnon");
    const long long stalledMs = monotonicMs() - t1;
    ASSERT_EQ(kill(display, SIGCONT), 0);

    printf("kernel RssAnon kB: running %ld -> %ld (%lld ms), stalled %ld -> %ld (%lld ms)\n", runningBefore,
           runningAfter, runningMs, stalledBefore, stalledAfter, stalledMs);
    if (kMemoryFiguresCount) {
        EXPECT_LE(runningAfter - runningBefore, kSlackKb);
        EXPECT_LE(stalledAfter - stalledBefore, kSlackKb);
    }

    // The newest ended programs are still listed, with their status.
    const std::vector<ProcessRow> rows = machine.processes();
    EXPECT_LT(rows.size(), 200u);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().name, "mt_quick");
    EXPECT_EQ(rows.back().status, "0");
    EXPECT_NE(kill(display, 0), -1) << "the display survived its stall";
}

// The machine with the browser display and nothing on standard input: it
// runs until it is told to stop, here by SIGTERM.
TEST(HardeningStdinTest, BrowserMachineOutlivesTheEndOfItsStdin) {
    if (access((MachineSession::buildDir() + "/machine/tarn-display").c_str(), X_OK) != 0)
        GTEST_SKIP() << "tarn-display is not built";
    char folder[] = "/tmp/tarn-stdin-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/machine.log";
    std::string error;
    const pid_t pid = MachineSession::launch(
        {"--display", "browser", "--listen", "0", "--root", MachineSession::rootDir()}, log, &error);
    ASSERT_GT(pid, 0) << error;
    auto output = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto ended = [&] {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;
    };

    const std::regex address("Tarn display: .*127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    std::string text;
    for (long long deadline = monotonicMs() + 30000; monotonicMs() < deadline; usleep(50000)) {
        text = output();
        if (std::regex_search(text, match, address) || ended()) break;
    }
    ASSERT_FALSE(match.empty()) << text;
    const int port = std::stoi(match[1].str());

    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_FALSE(ended()) << output();
    // Still serving: the page answers.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char reply[64] = {};
    timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const ssize_t n = read(fd, reply, sizeof reply - 1);
    close(fd);
    EXPECT_GT(n, 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 ", 0), 0u) << reply;

    kill(pid, SIGTERM);
    int status = -1;
    bool gone = false;
    for (long long deadline = monotonicMs() + 20000; monotonicMs() < deadline && !gone; usleep(20000))
        gone = waitpid(pid, &status, WNOHANG) == pid;
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
    unlink(log.c_str());
    rmdir(folder);
}

}  // namespace
