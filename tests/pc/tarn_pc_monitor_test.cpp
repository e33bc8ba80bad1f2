// tarn-pc's (tarn) monitor driving the PC in QEMU through its socket: the
// verbs the PC has, the ones it refuses by name, and a reset that boots the
// PC again. One PC serves the whole suite, in the order written.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/machine/machine_session.h"
#include "tests/machine/trace_check.h"
#include "tests/pc/pc_machine.h"

namespace {

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::ProcessRow;

bool contains(const MonitorAnswer& a, const std::string& text) { return a.text().find(text) != std::string::npos; }

class TarnPcMonitor : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tarn-pc-run-XXXXXX";
        runDir_ = mkdtemp(pattern) ? pattern : "/tmp";
        pc_ = new MachineSession(TARN_PC_BINARY, {"--image-dir", tarntest::PcMachine::imageDir(), "--run-dir", runDir_},
                                 120);
    }
    static void TearDownTestSuite() {
        delete pc_;
        pc_ = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(runDir_, ignored);
    }
    void SetUp() override { ASSERT_TRUE(pc_->booted()) << pc_->bootError(); }

    // The row of a live program of this name, or an empty one.
    static ProcessRow live(const std::string& name) {
        for (const ProcessRow& r : pc_->processes())
            if (r.name == name && r.state != "ended") return r;
        return ProcessRow{};
    }

    static MachineSession* pc_;
    static std::string runDir_;
};

MachineSession* TarnPcMonitor::pc_ = nullptr;
std::string TarnPcMonitor::runDir_;

TEST_F(TarnPcMonitor, ProcessesAndTheMachineItself) {
    EXPECT_FALSE(live("keyboard_server").tid.empty());
    EXPECT_FALSE(live("shell_server").tid.empty());
    const MonitorAnswer about = pc_->command("info qemu");
    EXPECT_TRUE(contains(about, runDir_ + "/qemu-monitor.sock")) << about.text();
    const MonitorAnswer pci = pc_->command("info pci");
    EXPECT_TRUE(contains(pci, "1234:1111")) << pci.text();  // the display
    EXPECT_TRUE(contains(pci, "10ec:8029")) << pci.text();  // the NE2000 in slot 3
}

TEST_F(TarnPcMonitor, TypedCommandRunsAndItsLinesReachTheConsole) {
    ASSERT_TRUE(pc_->command("type tape_demo\\n").ok);
    EXPECT_TRUE(pc_->waitOutput("^tape_demo\\[[0-9a-f]+\\] ", 30)) << pc_->console();
    EXPECT_NE(pc_->console("tape_demo"), "");
    // A combination and Pause go in as keys of their own.
    EXPECT_TRUE(pc_->command("sendkey shift-a").ok);
    EXPECT_TRUE(pc_->command("sendkey pause").ok);
    EXPECT_TRUE(pc_->command("sendkey backspace").ok);
    // Raw bytes that make whole keys go in as those keys.
    EXPECT_TRUE(pc_->command("scancode 1e 9e 0e 8e").ok);
}

// The PC kernel's trace ring, read over COM2: the key's path from the
// keyboard server to the shell and the shell's start of the program.
TEST_F(TarnPcMonitor, TraceOfATypedCommandShowsTheKeysPathToTheLaunch) {
    std::set<std::string> before;
    for (const ProcessRow& r : pc_->processes())
        if (r.name == "tape_demo") before.insert(r.tid);
    ASSERT_TRUE(pc_->command("trace start").ok);
    ASSERT_TRUE(pc_->command("type tape_demo\\n").ok);
    // Its own start: a tape_demo the table did not have.
    bool started = false;
    for (const long long deadline = tarntest::monotonicMs() + 30000; !started && tarntest::monotonicMs() < deadline;) {
        for (const ProcessRow& r : pc_->processes()) started = started || (r.name == "tape_demo" && !before.count(r.tid));
        if (!started) usleep(100000);
    }
    ASSERT_TRUE(started) << pc_->console();
    const std::string file = pc_->tempPath("typed.json");
    const MonitorAnswer stop = pc_->command("trace stop " + file);
    ASSERT_TRUE(stop.ok) << stop.error;
    EXPECT_TRUE(contains(stop, " events, 0 lost to a full buffer")) << stop.text();
    std::ifstream in(file);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tarntest::typedLaunchProblem(json, "tape_demo"), "");
    // Stopped: nothing more to stop, and the machine says why.
    const MonitorAnswer again = pc_->command("trace stop " + file);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.error.find("no trace runs on the PC"), std::string::npos) << again.error;
}

TEST_F(TarnPcMonitor, StartKillAndTheirErrors) {
    const MonitorAnswer started = pc_->command("start vantrel_screen");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_EQ(started.resultCode(), "0") << started.text();
    const std::string thread = started.lines.size() > 1 ? started.lines[1].substr(7) : "";
    ASSERT_FALSE(thread.empty()) << started.text();
    EXPECT_TRUE(pc_->command("send " + thread + " 7 1 2 3").ok);
    ASSERT_TRUE(pc_->command("kill " + thread).ok);
    EXPECT_EQ(pc_->waitExitStatus(thread), "killed");

    const struct {
        const char* line;
        const char* answer;
    } errors[] = {
        {"start nosuch", "1 (no such file)"},
        {"kill 3ff", "error: no such thread"},
        {"send 3ff 1", "error: no such thread"},
    };
    for (const auto& e : errors) {
        const MonitorAnswer a = pc_->command(e.line);
        EXPECT_TRUE(contains(a, e.answer) || ("error: " + a.error).rfind(e.answer, 0) == 0)
            << e.line << ": " << a.text() << a.error;
    }
}

TEST_F(TarnPcMonitor, VerbsThePcLacksSaySo) {
    for (const char* line : {"scancode 1e 00", "fbdump /tmp/x.png", "info windows", "close-window 1", "sync"}) {
        const MonitorAnswer a = pc_->command(line);
        EXPECT_FALSE(a.ok) << line;
        EXPECT_EQ(a.error.rfind("this machine has no ", 0), 0u) << line << ": " << a.error;
    }
}

TEST_F(TarnPcMonitor, ScreendumpIsThePcScreen) {
    const std::string file = pc_->tempPath("screen.png");
    ASSERT_TRUE(pc_->command("screendump " + file).ok);
    tarntest::Image image;
    ASSERT_TRUE(tarntest::readPng(file, image));
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
}

// QEMU's own (human) monitor in the run folder, for keys that must go in
// while tarn-pc's monitor waits on a command of its own.
class QemuKeys {
public:
    explicit QemuKeys(const std::string& socketPath) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && awaitPrompt()) return;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    ~QemuKeys() {
        if (fd_ >= 0) close(fd_);
    }
    bool ready() const { return fd_ >= 0; }
    // One key, pressed for holdMs; true once QEMU took the command.
    bool press(char key, int holdMs) {
        const std::string line = std::string("sendkey ") + key + " " + std::to_string(holdMs) + "\n";
        return write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && awaitPrompt();
    }

private:
    bool awaitPrompt() {
        std::string seen;
        for (const long long deadline = tarntest::monotonicMs() + 10000; tarntest::monotonicMs() < deadline;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
            if (seen.find("(qemu) ") != std::string::npos) return true;
        }
        return false;
    }

    int fd_ = -1;
};

// The characters of key_client's presses, in the order it got them.
std::string pressedText(MachineSession& m, const std::string& tid) {
    std::string text;
    std::istringstream lines(m.console("key_client"));
    const std::string prefix = "key_client[" + tid + "] event ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t mod = line.find(" mod=81 chr=");
        if (mod != std::string::npos) text += static_cast<char>(strtol(line.c_str() + mod + 12, nullptr, 16));
    }
    return text;
}

// The kernel drains a full trace ring over COM2 a share at each tick:
// keys typed all the while arrive whole and in order, and the stop succeeds.
TEST_F(TarnPcMonitor, KeysTypedWhileAFullTraceDrainsArriveWholeAndInOrder) {
    const MonitorAnswer client = pc_->command("start /TESTS/key_client");
    ASSERT_EQ(client.resultCode(), "0") << client.text();
    const std::string tid = client.lines.size() > 1 ? client.lines[1].substr(client.lines[1].find(' ') + 1) : "";
    ASSERT_TRUE(pc_->waitOutput("^key_client\\[" + tid + "\\] key_client ready ", 30)) << pc_->console();
    QemuKeys keys(runDir_ + "/qemu-monitor.sock");
    ASSERT_TRUE(keys.ready());

    // A flood of messages fills the ring long before it ends.
    ASSERT_TRUE(pc_->command("trace start").ok);
    ASSERT_EQ(pc_->command("start /TESTS/key_flooder").resultCode(), "0");
    ASSERT_FALSE(pc_->waitExitStatus("key_flooder", 30).empty()) << pc_->console();

    const std::string text = "thequickbrownfoxjumpsoverthelazydog";
    long long firstKeyMs = 0, lastKeyMs = 0;
    std::thread typist([&] {
        firstKeyMs = tarntest::monotonicMs();
        for (char c : text) {
            if (!keys.press(c, 10)) return;
            usleep(15 * 1000);
        }
        lastKeyMs = tarntest::monotonicMs();
    });
    const long long stopMs = tarntest::monotonicMs();
    const MonitorAnswer stop = pc_->command("trace stop " + pc_->tempPath("flood.json"), 60);
    const long long stoppedMs = tarntest::monotonicMs();
    typist.join();
    ASSERT_TRUE(stop.ok) << stop.error;
    ASSERT_NE(lastKeyMs, 0) << "QEMU did not take every key";
    std::cerr << "note: the stop took " << stoppedMs - stopMs << " ms; the keys went in from " << firstKeyMs - stopMs
              << " to " << lastKeyMs - stopMs << " ms\n";
    // The ring was full, and the drain went on while keys went in.
    EXPECT_FALSE(contains(stop, " 0 lost to a full buffer")) << stop.text();
    EXPECT_LT(firstKeyMs + 100, stoppedMs);

    std::string got;
    for (const long long deadline = tarntest::monotonicMs() + 20000;
         (got = pressedText(*pc_, tid)).size() < text.size() && tarntest::monotonicMs() < deadline;)
        usleep(100 * 1000);
    EXPECT_EQ(got, text);
    EXPECT_TRUE(pc_->command("kill " + tid).ok);
}

TEST_F(TarnPcMonitor, SystemResetBootsThePcAgain) {
    const std::string oldShell = live("shell_server").tid;
    ASSERT_FALSE(oldShell.empty());
    ASSERT_TRUE(pc_->command("kill " + oldShell).ok);
    EXPECT_EQ(pc_->waitExitStatus(oldShell), "killed");
    ASSERT_TRUE(pc_->command("system_reset").ok);
    // The new boot's table: a live shell again, nothing killed in it.
    const long long deadline = tarntest::monotonicMs() + 60000;
    bool rebooted = false;
    while (!rebooted && tarntest::monotonicMs() < deadline) {
        const std::vector<ProcessRow> rows = pc_->processes();
        rebooted = !rows.empty();
        bool shell = false;
        for (const ProcessRow& r : rows) {
            shell = shell || (r.name == "shell_server" && r.state != "ended");
            rebooted = rebooted && r.status != "killed";
        }
        rebooted = rebooted && shell;
        if (!rebooted) usleep(200000);
    }
    EXPECT_TRUE(rebooted) << pc_->command("info processes").text();
    EXPECT_EQ(pc_->quit(), 0);
}

}  // namespace
