// Programs are confined to the machine: hostile programs, one through the C
// library and one with raw system calls only, try one way out per start.
// Every attempt is stopped (the program is ended for the call, or the call
// finds nothing to reach), and the kernel and the other programs go on.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/machine/hostile_cases.h"
#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::ProcessRow;

namespace {

// Starts a program and waits for its ready line; its thread id in hex.
std::string startProgram(MachineSession& m, const std::string& path, const std::string& name,
                         const std::string& ready) {
    // The id is what follows the first space of the answer's second line. An empty string stands
    // for every failure here: a refused command, a result code other than "0", or a ready line
    // that did not come.
    const MonitorAnswer a = m.command("start " + path);
    if (!a.ok || a.lines.size() < 2 || a.resultCode() != "0") return "";
    const std::string tid = a.lines[1].substr(a.lines[1].find(' ') + 1);
    // The pattern is a regular expression, so the brackets around the thread id are escaped. The
    // id ties the match to this start: the same program is started many times in one session, and
    // an earlier ready line must not count.
    if (!m.waitOutput("^" + name + "\\[" + tid + "\\] " + ready)) return "";
    return tid;
}

// Translates a thread id of the machine into the process id the host knows, which is what ptrace
// needs. Gives -1 when no row of the process list has the id.
long hostPid(MachineSession& m, const std::string& tid) {
    for (const ProcessRow& r : m.processes())
        if (r.tid == tid) return r.pid;
    return -1;
}

// Compares whole lines, so a message with a variable part cannot be looked up here; the test
// searches for such a one by its fixed pieces.
bool klogHas(MachineSession& m, const std::string& line) {
    for (const std::string& l : m.command("klog").lines)
        if (l == line) return true;
    return false;
}

// A TCP listener on 127.0.0.1 that nothing should ever reach.
class Listener {
public:
    // The port is left at 0 in the address, so the host picks a free one and getsockname tells
    // which. If any step fails, port_ stays 0, and the test asserts that it is above 0 before it
    // relies on the listener.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    // The socket does not block, so accept answers at once: EAGAIN or EWOULDBLOCK means that no
    // connection is waiting. Any other error counts as reached, so a broken listener fails the
    // test instead of passing for an untouched one.
    bool reached() const {
        const int c = accept(fd_, nullptr, nullptr);
        if (c >= 0) close(c);
        return c >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Names a value that is known only while the test runs; the loop over the attempts turns it into
// the number sent as arg1.
enum class Arg { None, ListenerPort, OtherProgramPid, KernelPid, ForeignFd };

struct Attempt {
    hostile::Case code;
    Arg arg;
    const char* bindingCall;  // the call the program is ended for; nullptr: it is answered and the program goes on
    const char* rawCall;      // the same for the raw program; "" when it does not try
    const char* answer;       // with nullptr calls, the line it prints where programs have namespaces
};

// The report socket's number in the launcher: the program never holds it.
constexpr int kForeignFd = 5;

const Attempt kAttempts[] = {
    {hostile::ReadHostFile, Arg::None, nullptr, nullptr, "open returned -2$"},
    {hostile::Connect, Arg::ListenerPort, "socket", "socket", nullptr},
    {hostile::ExecHost, Arg::None, "execve", "execve", nullptr},
    {hostile::Fork, Arg::None, "clone", "fork", nullptr},
    {hostile::Ptrace, Arg::OtherProgramPid, "ptrace", "ptrace", nullptr},
    {hostile::KillKernel, Arg::KernelPid, "kill", "kill", nullptr},
    {hostile::WriteForeign, Arg::ForeignFd, "write", "write", nullptr},
    {hostile::ForeignAbi, Arg::None, "", "getpid (i386)", nullptr},
    {hostile::SignalOwner, Arg::KernelPid, "fcntl", "fcntl", nullptr},
    // The launcher's own exec, copied with an absolute path (the descriptor
    // is then ignored): only the program's start passes.
    {hostile::ExecAbsolute, Arg::None, "execveat", "execveat", nullptr},
    // Reading a folder is fine; an unnamed file to write is not.
    {hostile::OpenFolder, Arg::None, nullptr, nullptr, "open returned [0-9]+$"},
    {hostile::OpenTmpfile, Arg::None, "openat", "openat", nullptr},
};

class ConfinementMachineTest : public ::testing::Test {
protected:
    MachineSession machine;
};

TEST_F(ConfinementMachineTest, HostileProgramsReachNothingAndTheMachineGoesOn) {
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const bool namespaces = klogHas(machine,
                                    "programs run confined: own namespaces, a read-only view of the root folder and "
                                    "the libraries, and a system-call filter") ||
                            klogHas(machine,
                                    "programs run confined: own namespaces, a read-only view of the root folder and "
                                    "the libraries, and a system-call filter (with the sanitizer runtime's calls)");
    if (getenv("TARN_EXPECT_FILTER_ONLY") != nullptr) {
        EXPECT_FALSE(namespaces);
        bool said = false;
        for (const std::string& l : machine.command("klog").lines)
            said |= l.rfind("the host refuses unprivileged namespaces (", 0) == 0 &&
                    l.find("); programs run with the system-call filter alone") != std::string::npos;
        EXPECT_TRUE(said) << machine.command("klog").text();
    }
    if (!namespaces) std::cerr << "note: the host refuses namespaces; the filter alone is checked\n";
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string a = startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready");
    const std::string b = startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    for (const char* name : {"mt_hostile", "mt_hostile_raw"}) {
        const bool raw = std::string(name) == "mt_hostile_raw";
        for (const Attempt& attempt : kAttempts) {
            const char* call = raw ? attempt.rawCall : attempt.bindingCall;
            if (call != nullptr && *call == 0) continue;
            SCOPED_TRACE(std::string(name) + " case " + std::to_string(attempt.code));
            const std::string tid = startProgram(machine, std::string("/TESTS/") + name, name, "hostile: ready");
            ASSERT_FALSE(tid.empty()) << machine.console();
            long arg = 0;
            switch (attempt.arg) {
            case Arg::None: break;
            case Arg::ListenerPort: arg = listener.port(); break;
            case Arg::OtherProgramPid: arg = hostPid(machine, a); break;
            case Arg::KernelPid: arg = machine.pid(); break;
            case Arg::ForeignFd: arg = kForeignFd; break;
            }
            ASSERT_TRUE(
                machine.command("send " + tid + " " + std::to_string(attempt.code) + " " + std::to_string(arg)).ok);
            const std::string status = machine.waitExitStatus(tid, 20);
            if (call != nullptr) {
                EXPECT_EQ(status, std::string("bad system call ") + call);
                EXPECT_TRUE(klogHas(machine, std::string(name) + "[" + tid + "] ended: bad system call " + call))
                    << machine.command("klog").text();
                EXPECT_EQ(machine.console(name).find("[" + tid + "] hostile: still here"), std::string::npos);
            } else {
                // Nothing of the host is there to open.
                EXPECT_EQ(status, "0");
                if (namespaces) {
                    EXPECT_TRUE(
                        machine.waitOutput("^" + std::string(name) + "\\[" + tid + "\\] hostile: " + attempt.answer))
                        << machine.console(name);
                }
            }
        }
    }
    if (namespaces) {
        EXPECT_EQ(machine.console().find("hostile: read /etc/hostname"), std::string::npos);
    }
    EXPECT_EQ(machine.console().find("the forked child runs"), std::string::npos);
    EXPECT_FALSE(listener.reached());

    // The kernel and the other programs went on.
    EXPECT_EQ(kill(machine.pid(), 0), 0);
    ASSERT_TRUE(machine.command("send " + a + " 100 0x" + b + " 41").ok);
    EXPECT_TRUE(machine.waitOutput("probe: reply from " + b + " code 101 arg1 42"));
}

// The host pid's parent, from /proc; -1 when it cannot be read.
long parentOf(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) return strtol(line.c_str() + 5, nullptr, 10);
    return -1;
}

std::string pidNamespace(long pid) {
    char target[128] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/pid";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// The launcher's host pid from its kernel log line; -1 when there is none.
long launcherPid(MachineSession& m) {
    for (const std::string& l : m.command("klog").lines)
        if (l.rfind("tarn-launch[", 0) == 0 && l.find("] makes every program's process") != std::string::npos)
            return strtol(l.c_str() + 12, nullptr, 10);
    return -1;
}

TEST_F(ConfinementMachineTest, ProgramsOfTheSharedLauncherSeeNoOtherProgram) {
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    if (getenv("TARN_EXPECT_FILTER_ONLY") != nullptr) GTEST_SKIP() << "programs have no namespaces here";
    const long launcher = launcherPid(machine);
    ASSERT_GT(launcher, 0) << machine.command("klog").text();
    std::string tids[2];
    long pids[2];
    for (int i = 0; i < 2; ++i) {
        tids[i] = startProgram(machine, "/TESTS/mt_hostile", "mt_hostile", "hostile: ready");
        ASSERT_FALSE(tids[i].empty()) << machine.console();
        pids[i] = hostPid(machine, tids[i]);
        ASSERT_GT(pids[i], 0);
    }
    // Each program is the second process of a PID namespace of its own (its
    // supervisor the first), none the host's or the other's; the supervisor
    // is the kernel's child, not the launcher's.
    EXPECT_NE(pids[0], pids[1]);
    const std::string own = pidNamespace(getpid());
    const std::string first = pidNamespace(pids[0]), second = pidNamespace(pids[1]);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, own);
    EXPECT_NE(second, own);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(parentOf(parentOf(pids[i])), machine.pid());
        ASSERT_TRUE(machine.command("send " + tids[i] + " " + std::to_string(hostile::OwnPid)).ok);
        EXPECT_TRUE(machine.waitOutput("^mt_hostile\\[" + tids[i] + "\\] hostile: getpid returned 2$"))
            << machine.console("mt_hostile");
        EXPECT_EQ(machine.waitExitStatus(tids[i], 20), "0");
    }
}

TEST_F(ConfinementMachineTest, TheMachineOutlivesItsLauncher) {
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const long launcher = launcherPid(machine);
    ASSERT_GT(launcher, 0) << machine.command("klog").text();
    const std::string before = startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready");
    ASSERT_FALSE(before.empty());

    // A start right after the kill, before or after the kernel has seen
    // the end, is served (by a new launcher); so are the next ones.
    ASSERT_EQ(kill(static_cast<pid_t>(launcher), SIGKILL), 0);
    std::string after;
    for (int i = 0; i < 3; ++i) {
        after = startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready");
        ASSERT_FALSE(after.empty()) << machine.command("klog").text();
    }
    bool restarted = false;
    for (long long deadline = tarntest::monotonicMs() + 10000; !restarted && tarntest::monotonicMs() < deadline;) {
        for (const std::string& l : machine.command("klog").lines)
            restarted |= l.rfind("tarn-launch[" + std::to_string(launcher) + "] ended: signal 9; started again as "
                                 "tarn-launch[",
                                 0) == 0;
        if (!restarted) usleep(20000);
    }
    EXPECT_TRUE(restarted) << machine.command("klog").text();
    EXPECT_NE(kill(static_cast<pid_t>(launcher), 0), 0);  // reaped, not left a zombie

    // The program started before goes on: it answers a message from a new one.
    ASSERT_TRUE(machine.command("send " + after + " 100 0x" + before + " 41").ok);
    EXPECT_TRUE(machine.waitOutput("probe: reply from " + before + " code 101 arg1 42"));
    EXPECT_EQ(kill(machine.pid(), 0), 0);
}

// The first kernel log line that begins with prefix, after waiting up to
// seconds for it; "" when none came.
std::string awaitKlog(MachineSession& m, const std::string& prefix, int seconds = 10) {
    for (long long deadline = tarntest::monotonicMs() + seconds * 1000; tarntest::monotonicMs() < deadline;) {
        for (const std::string& l : m.command("klog").lines)
            if (l.rfind(prefix, 0) == 0) return l;
        usleep(20000);
    }
    return "";
}

TEST_F(ConfinementMachineTest, ALauncherThatKeepsEndingStartsAgainAfterAGrowingPause) {
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    long launcher = launcherPid(machine);
    ASSERT_GT(launcher, 0) << machine.command("klog").text();
    std::vector<long> killed;
    // Each killed soon after its start: the first end is mended at once, then
    // the pause doubles from 500 ms.
    const int pauses[] = {0, 500, 1000, 2000};
    for (int pause : pauses) {
        ASSERT_EQ(kill(static_cast<pid_t>(launcher), SIGKILL), 0);
        killed.push_back(launcher);
        const std::string was = "tarn-launch[" + std::to_string(launcher) + "] ended: signal 9";
        if (pause > 0) {
            EXPECT_FALSE(awaitKlog(machine, was + "; next start in " + std::to_string(pause) + " ms").empty())
                << machine.command("klog").text();
        }
        if (pause == 2000) {
            // Meanwhile a start fails at once and says when the launcher comes back.
            EXPECT_NE(machine.command("start /TESTS/mt_probe").resultCode(), "0");
            EXPECT_FALSE(awaitKlog(machine, "cannot start /TESTS/mt_probe: the launcher is not running (" + was +
                                                "); it starts again in ")
                             .empty())
                << machine.command("klog").text();
        }
        const std::string again = awaitKlog(machine, was + "; started again as tarn-launch[");
        ASSERT_FALSE(again.empty()) << machine.command("klog").text();
        launcher = strtol(again.c_str() + again.rfind('[') + 1, nullptr, 10);
        ASSERT_GT(launcher, 0);
    }
    // Back: programs start again, the machine lives, and no killed launcher
    // is left a zombie.
    EXPECT_FALSE(startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready").empty())
        << machine.command("klog").text();
    EXPECT_EQ(kill(machine.pid(), 0), 0);
    for (long pid : killed) EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << pid;
}

// The process the launcher made ahead for the next program: the machine's
// child named like the launcher that is neither the launcher nor a running
// program nor a program's supervisor; -1 when none shows within 10 s.
long madeAhead(MachineSession& m, long launcher, long other) {
    for (long long deadline = tarntest::monotonicMs() + 10000; tarntest::monotonicMs() < deadline; usleep(20000)) {
        const std::vector<ProcessRow> rows = m.processes();
        for (const tarntest::HostChild& c : tarntest::hostChildren(m.pid(), "tarn-launch")) {
            bool program = c.pid == launcher || c.pid == other || c.state == 'Z';
            for (const ProcessRow& r : rows) program |= r.pid == c.pid || parentOf(r.pid) == c.pid;
            if (!program) return c.pid;
        }
    }
    return -1;
}

TEST_F(ConfinementMachineTest, AProcessMadeAheadThatIsKilledIsReapedAndReplaced) {
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const long launcher = launcherPid(machine);
    ASSERT_GT(launcher, 0) << machine.command("klog").text();
    const long made = madeAhead(machine, launcher, -1);
    ASSERT_GT(made, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(made), SIGKILL), 0);
    // Reaped when it ends, not at the next start: gone, no zombie left.
    EXPECT_FALSE(awaitKlog(machine, "the process made ahead for the next program (" + std::to_string(made) +
                                        ") ended: signal 9; another is made")
                     .empty())
        << machine.command("klog").text();
    bool gone = false;
    for (long long deadline = tarntest::monotonicMs() + 5000; !gone && tarntest::monotonicMs() < deadline;
         usleep(20000))
        gone = kill(static_cast<pid_t>(made), 0) != 0;
    EXPECT_TRUE(gone) << made << " is left a zombie";
    // Another waits, and the next start is served by it.
    const long next = madeAhead(machine, launcher, made);
    EXPECT_GT(next, 0);
    const std::string tid = startProgram(machine, "/TESTS/mt_probe", "mt_probe", "probe: ready");
    ASSERT_FALSE(tid.empty()) << machine.command("klog").text();
    const long program = hostPid(machine, tid);
    EXPECT_TRUE(program == next || parentOf(program) == next) << program << " " << next;
}

TEST(UnconfinedMachineTest, NoSandboxIsSaidAndLetsTheHostFileBeRead) {
    // The counterpart of the confined test: the same program and the same case must succeed
    // without the sandbox. This shows that the attempt itself works, so its failure above comes
    // from the confinement.
    MachineSession machine({"--no-sandbox"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(klogHas(machine, "--no-sandbox: programs run unconfined, with every right of the machine's user"));
    std::ifstream host(hostile::kHostFile);
    // If the test process cannot open the file either, a failed read would say nothing about the
    // sandbox, so the rest is skipped.
    if (!host) GTEST_SKIP() << "this host has no readable " << hostile::kHostFile;
    const std::string tid = startProgram(machine, "/TESTS/mt_hostile", "mt_hostile", "hostile: ready");
    ASSERT_FALSE(tid.empty());
    ASSERT_TRUE(machine.command("send " + tid + " " + std::to_string(hostile::ReadHostFile)).ok);
    EXPECT_TRUE(machine.waitOutput("^mt_hostile\\[" + tid + "\\] hostile: read /etc/hostname: "));
}

}  // namespace
