// What one program may take: its memory (a program over its limit ends "out
// of memory", and under the host's memory pressure programs are ended, not
// the machine) and its live children.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "machine/kernel/program_limits_cgroup.h"
#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::MonitorAnswer;

namespace {

std::string startProbe(MachineSession& m) {
    const MonitorAnswer a = m.command("start /TESTS/mt_probe");
    if (a.resultCode() != "0" || a.lines.size() < 2) return "";
    const std::string tid = a.lines[1].substr(a.lines[1].find(' ') + 1);
    return m.waitOutput("^mt_probe\\[" + tid + "\\] probe: ready") ? tid : "";
}

bool klogHas(MachineSession& m, const std::string& line) {
    for (const std::string& l : m.command("klog").lines)
        if (l == line) return true;
    return false;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A program that takes memory without end ends "out of memory", and the
// machine goes on.
void hogEndsOutOfMemory(MachineSession& machine) {
    const std::string hog = startProbe(machine);
    ASSERT_FALSE(hog.empty());
    ASSERT_TRUE(machine.command("send " + hog + " 120").ok);
    EXPECT_EQ(machine.waitExitStatus(hog, 60), "out of memory") << machine.command("klog").text();
    EXPECT_TRUE(klogHas(machine, "mt_probe[" + hog + "] ended: out of memory"));
    EXPECT_EQ(kill(machine.pid(), 0), 0);
    EXPECT_FALSE(startProbe(machine).empty());
}

// A memory cgroup made for the test and removed after it (v2 where the host
// has the memory controller there, else v1); empty with the reason in why
// where the host allows none.
class MemoryCgroup {
public:
    explicit MemoryCgroup(const std::string& limit) {
        const std::string name = "tarn-memory-test-" + std::to_string(getpid());
        std::ifstream controllers("/sys/fs/cgroup/cgroup.controllers");
        std::string list((std::istreambuf_iterator<char>(controllers)), std::istreambuf_iterator<char>());
        if (list.find("memory") != std::string::npos) {
            path_ = "/sys/fs/cgroup/" + name;
            limitFile_ = "memory.max";
            swapFile_ = "memory.swap.max";
        } else {
            path_ = "/sys/fs/cgroup/memory/" + name;
            limitFile_ = "memory.limit_in_bytes";
        }
        if (mkdir(path_.c_str(), 0755) != 0) {
            why_ = "cannot make " + path_ + ": " + strerror(errno);
            path_.clear();
            return;
        }
        if (!writeFile(path_ + "/" + limitFile_, limit)) {
            why_ = "cannot set " + path_ + "/" + limitFile_;
            return;
        }
        if (!swapFile_.empty()) writeFile(path_ + "/" + swapFile_, "0");
    }
    ~MemoryCgroup() {
        if (path_.empty()) return;
        // Everything in it goes back where the test runs.
        std::ifstream procs(path_ + "/cgroup.procs");
        std::string pid;
        while (procs >> pid) writeFile(parentProcs(), pid);
        rmdir(path_.c_str());
    }
    bool usable() const { return !path_.empty() && why_.empty(); }
    const std::string& why() const { return why_; }
    bool add(pid_t pid) const { return writeFile(path_ + "/cgroup.procs", std::to_string(pid)); }

private:
    std::string parentProcs() const { return path_.substr(0, path_.rfind('/')) + "/cgroup.procs"; }

    std::string path_, limitFile_, swapFile_, why_;
};

// A cgroup v2 group made for one machine under the tree's root, with the
// memory and cpu controllers, removed after the test; unusable with the
// reason where the host has no such controllers in its cgroup v2 tree.
class MachineCgroup {
public:
    MachineCgroup() {
        std::ifstream mountInfo("/proc/self/mountinfo");
        const std::string mount = tarn::cgroup2Mount(
            std::string((std::istreambuf_iterator<char>(mountInfo)), std::istreambuf_iterator<char>()));
        if (mount.empty()) {
            why_ = "the host has no cgroup v2 tree";
            return;
        }
        std::ifstream in(mount + "/cgroup.controllers");
        std::string controllers((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!controllers.empty() && controllers.back() == '\n') controllers.pop_back();
        if (controllers.find("memory") == std::string::npos || controllers.find("cpu") == std::string::npos) {
            why_ = "the cgroup v2 tree at " + mount + " has no memory and cpu controllers (it has: " + controllers + ")";
            return;
        }
        root_ = mount;
        writeFile(root_ + "/cgroup.subtree_control", "+memory +cpu");
        path_ = root_ + "/tarn-machine-test-" + std::to_string(getpid());
        if (mkdir(path_.c_str(), 0755) != 0) {
            why_ = "cannot make " + path_ + ": " + strerror(errno);
            path_.clear();
        }
    }
    ~MachineCgroup() {
        if (path_.empty()) return;
        // The machine's own groups are gone with it; what is left goes back to the root.
        std::ifstream procs(path_ + "/cgroup.procs");
        std::string pid;
        while (procs >> pid) writeFile(root_ + "/cgroup.procs", pid);
        rmdir(path_.c_str());
    }
    bool usable() const { return !path_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

private:
    std::string root_, path_, why_;
};

TEST(ProgramLimitsMachineTest, InItsOwnCgroupAProgramOverMemoryMaxEndsOutOfMemoryForSure) {
    MachineCgroup group;
    if (!group.usable()) GTEST_SKIP() << "no cgroup v2 group for the test: " << group.why();
    // The machine starts inside the group, alone in it.
    MachineSession machine("/bin/sh",
                           {"-c", "echo $$ > " + group.path() + "/cgroup.procs && exec \"$0\" \"$@\"",
                            MachineSession::binary(), "--display", "none", "--root", MachineSession::rootDir(),
                            "--program-memory", "64M"},
                           30);
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const std::string klog = machine.command("klog").text();
    ASSERT_NE(klog.find("programs run in cgroups of their own under " + group.path()), std::string::npos) << klog;
    hogEndsOutOfMemory(machine);
}

TEST(ProgramLimitsMachineTest, AProgramOverItsMemoryEndsOutOfMemoryAndTheMachineGoesOn) {
    MachineSession machine({"--program-memory", "64M"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    if (machine.command("klog").text().find("programs run with no memory limit") != std::string::npos)
        GTEST_SKIP() << "programs run without a memory limit in this build";
    hogEndsOutOfMemory(machine);
}

// A new that cannot have its memory says so to the kernel, even when the
// program is far below its limit as a whole (one block over it); a program
// ended by a signal far from its limit is not called out of memory.
TEST(ProgramLimitsMachineTest, AFailedNewEndsOutOfMemoryForSureAndASignalFarFromTheLimitDoesNot) {
    MachineSession machine({"--program-memory", "64M"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    if (machine.command("klog").text().find("programs run with no memory limit") != std::string::npos)
        GTEST_SKIP() << "programs run without a memory limit in this build";
    const std::string big = startProbe(machine);
    ASSERT_FALSE(big.empty());
    ASSERT_TRUE(machine.command("send " + big + " 128 128").ok);
    EXPECT_EQ(machine.waitExitStatus(big, 20), "out of memory") << machine.command("klog").text();
    EXPECT_TRUE(klogHas(machine, "mt_probe[" + big + "] ended: out of memory")) << machine.command("klog").text();

    const std::string aborted = startProbe(machine);
    ASSERT_FALSE(aborted.empty());
    ASSERT_TRUE(machine.command("send " + aborted + " 108").ok);
    const std::string status = machine.waitExitStatus(aborted, 20);
    EXPECT_NE(status, "") << "the program did not end";
    EXPECT_NE(status, "out of memory");
    EXPECT_FALSE(klogHas(machine, "mt_probe[" + aborted + "] ended: out of memory"));
}

TEST(ProgramLimitsMachineTest, UnderTheHostsMemoryPressureAProgramIsEndedNotTheMachine) {
    MemoryCgroup group(std::to_string(192 << 20));
    if (!group.usable()) GTEST_SKIP() << "no memory cgroup for the test: " << group.why();
    // The program's own limit is above what the host (the cgroup) has.
    MachineSession machine({"--program-memory", "1G"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    ASSERT_TRUE(group.add(machine.pid()));
    const std::string hog = startProbe(machine);
    ASSERT_FALSE(hog.empty());
    ASSERT_TRUE(machine.command("send " + hog + " 120").ok);
    const std::string status = machine.waitExitStatus(hog, 60);
    std::cerr << "the hog under the cgroup ended: " << status << "\n";
    EXPECT_NE(status, "") << "the program was not ended";
    EXPECT_NE(status, "0");
    EXPECT_EQ(kill(machine.pid(), 0), 0) << "the machine was ended";
    EXPECT_TRUE(machine.command("info").ok);
}

TEST(ProgramLimitsMachineTest, AProgramHasAtMostMaxChildrenLiveChildren) {
    MachineSession machine({"--max-children", "3"});
    ASSERT_TRUE(machine.booted()) << machine.bootError();
    const std::string parent = startProbe(machine);
    ASSERT_FALSE(parent.empty());
    ASSERT_TRUE(machine.command("send " + parent + " 121 5").ok);
    ASSERT_TRUE(machine.waitOutput("^mt_probe\\[" + parent + "\\] probe: child 4: ", 20)) << machine.console();
    for (int i = 0; i < 5; ++i) {
        const std::string expected = i < 3 ? "0" : "6";
        EXPECT_TRUE(machine.waitOutput(
            "^mt_probe\\[" + parent + "\\] probe: child " + std::to_string(i) + ": " + expected + "$", 1))
            << machine.console("mt_probe");
    }
    // The monitor's own starts are not counted against anyone.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(machine.command("start /TESTS/mt_probe").resultCode(), "0");
}

}  // namespace
