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

#include "tests/machine/hostile_cases.h"
#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;
using tarntest::ProcessRow;

namespace {

// Starts a program and waits for its ready line; its thread id in hex.
std::string startProgram(MachineSession& m, const std::string& path, const std::string& name,
                         const std::string& ready) {
    const MonitorAnswer a = m.command("start " + path);
    if (!a.ok || a.lines.size() < 2 || a.resultCode() != "0") return "";
    const std::string tid = a.lines[1].substr(a.lines[1].find(' ') + 1);
    if (!m.waitOutput("^" + name + "\\[" + tid + "\\] " + ready)) return "";
    return tid;
}

long hostPid(MachineSession& m, const std::string& tid) {
    for (const ProcessRow& r : m.processes())
        if (r.tid == tid) return r.pid;
    return -1;
}

bool klogHas(MachineSession& m, const std::string& line) {
    for (const std::string& l : m.command("klog").lines)
        if (l == line) return true;
    return false;
}

// A TCP listener on 127.0.0.1 that nothing should ever reach.
class Listener {
public:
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
    bool reached() const {
        const int c = accept(fd_, nullptr, nullptr);
        if (c >= 0) close(c);
        return c >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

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

TEST(UnconfinedMachineTest, NoSandboxIsSaidAndLetsTheHostFileBeRead) {
    MachineSession machine({"--no-sandbox"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    EXPECT_TRUE(klogHas(machine, "--no-sandbox: programs run unconfined, with every right of the machine's user"));
    std::ifstream host(hostile::kHostFile);
    if (!host) GTEST_SKIP() << "this host has no readable " << hostile::kHostFile;
    const std::string tid = startProgram(machine, "/TESTS/mt_hostile", "mt_hostile", "hostile: ready");
    ASSERT_FALSE(tid.empty());
    ASSERT_TRUE(machine.command("send " + tid + " " + std::to_string(hostile::ReadHostFile)).ok);
    EXPECT_TRUE(machine.waitOutput("^mt_hostile\\[" + tid + "\\] hostile: read /etc/hostname: "));
}

}  // namespace
