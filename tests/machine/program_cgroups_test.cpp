// Finding the machine's cgroup v2 group and building the programs' groups
// in it, against a fake folder tree (plain files stand for the control files);
// the sandbox's boot on such a tree starts the launcher once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/program_limits_cgroup.h"
#include "machine/kernel/sandbox.h"

using tarn::CgroupHost;
using tarn::ProgramCgroups;
using tarn::Sandbox;

namespace {

constexpr pid_t kMachine = 4242;

void put(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string get(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A host whose cgroup v2 tree is mounted at /sys/fs/cgroup, the machine in
// /user.slice/tarn.scope.
class FakeHost {
public:
    FakeHost() {
        char folder[] = "/tmp/tarn-cgroup-test-XXXXXX";
        root_ = mkdtemp(folder);
        const std::string group = root_ + "/sys/fs/cgroup/user.slice/tarn.scope";
        std::filesystem::create_directories(group);
        host.prefix = root_;
        host.mountInfo = root_ + "/mountinfo";
        host.ownCgroup = root_ + "/cgroup";
        host.self = kMachine;
        put(host.mountInfo,
            "24 30 0:22 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
            "29 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n");
        put(host.ownCgroup, "0::/user.slice/tarn.scope\n");
        put(group + "/cgroup.controllers", "cpuset cpu io memory pids\n");
        put(group + "/cgroup.procs", std::to_string(kMachine) + "\n");
        put(group + "/cgroup.subtree_control", "");
        group_ = group;
    }
    ~FakeHost() { std::filesystem::remove_all(root_); }

    // The control files a real cgroup folder has from its making.
    void controlFiles(const std::string& dir) const {
        for (const char* f : {"cgroup.procs", "cgroup.subtree_control", "cpu.weight", "memory.max", "memory.events"})
            put(dir + "/" + f, "");
    }

    CgroupHost host;
    const std::string& group() const { return group_; }

private:
    std::string root_, group_;
};

TEST(ProgramCgroupsTest, BuildsTheMachinesTreeAndPlacesEachProgramWithItsMemoryLimit) {
    FakeHost fake;
    // The host makes control files with each folder; here they are made ahead.
    for (const char* sub : {"/tarn-kernel", "/tarn-servers", "/tarn-programs"}) {
        mkdir((fake.group() + sub).c_str(), 0755);
        fake.controlFiles(fake.group() + sub);
    }
    ProgramCgroups groups;
    std::string why;
    ASSERT_TRUE(groups.setUp(fake.host, why)) << why;
    EXPECT_TRUE(groups.active());
    EXPECT_EQ(groups.group(), fake.group());
    EXPECT_EQ(get(fake.group() + "/tarn-kernel/cgroup.procs"), std::to_string(kMachine));
    EXPECT_EQ(get(fake.group() + "/cgroup.subtree_control"), "+memory +cpu");
    EXPECT_EQ(get(fake.group() + "/tarn-programs/cgroup.subtree_control"), "+memory +cpu");
    EXPECT_EQ(get(fake.group() + "/tarn-servers/cgroup.subtree_control"), "+memory +cpu");
    EXPECT_EQ(get(fake.group() + "/tarn-programs/cpu.weight"), "10");

    // A program folder has no control files until made: place() finds none
    // to write and leaves the program where it is.
    EXPECT_FALSE(groups.place(777, false, 64u << 20));

    const std::string program = fake.group() + "/tarn-programs/778";
    const std::string server = fake.group() + "/tarn-servers/779";
    // Made with its files, as the host would (place() removes a leftover
    // folder of the same pid first, which fails here as it is not empty).
    mkdir(program.c_str(), 0755);
    fake.controlFiles(program);
    mkdir(server.c_str(), 0755);
    fake.controlFiles(server);
    ASSERT_TRUE(groups.place(778, false, 64u << 20));
    EXPECT_EQ(get(program + "/memory.max"), std::to_string(64u << 20));
    EXPECT_EQ(get(program + "/cgroup.procs"), "778");
    ASSERT_TRUE(groups.place(779, true, 0));
    EXPECT_EQ(get(server + "/memory.max"), "max");
    EXPECT_EQ(get(server + "/cgroup.procs"), "779");

    put(program + "/memory.events", "low 0\nhigh 0\nmax 12\noom 1\noom_kill 1\noom_group_kill 0\n");
    put(server + "/memory.events", "low 0\nhigh 0\nmax 0\noom 0\noom_kill 0\n");
    EXPECT_TRUE(groups.release(778)) << "the OOM killer ended it";
    EXPECT_FALSE(groups.release(779));
    EXPECT_FALSE(groups.release(780)) << "never placed";
}

struct Fallback {
    const char* name;
    const char* mountInfo;  // "" keeps the fake host's
    const char* ownCgroup;
    const char* controllers;
    const char* procs;
    const char* why;  // a part of the reason
};

TEST(ProgramCgroupsTest, FallsBackWithItsReasonWhereTheHostAllowsNoGroup) {
    const Fallback cases[] = {
        {"cgroup v1 only", "30 24 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n", "", "", "",
         "no cgroup v2 tree"},
        {"in no v2 group", "", "4:memory:/x\n", "", "", "in no cgroup v2 group"},
        {"the root group", "", "0::/\n", "", "", "root of the host's cgroup v2 tree"},
        {"controllers bound to v1 (this host's unified mount)", "", "", "hugetlb\n", "",
         "has no memory and cpu controllers (it has: hugetlb)"},
        {"no cpu", "", "", "memory pids\n", "", "has no cpu controller"},
        {"shared with others", "", "", "", "4242\n99\n", "holds other processes"},
    };
    for (const Fallback& c : cases) {
        FakeHost fake;
        if (*c.mountInfo) put(fake.host.mountInfo, c.mountInfo);
        if (*c.ownCgroup) put(fake.host.ownCgroup, c.ownCgroup);
        if (*c.controllers) put(fake.group() + "/cgroup.controllers", c.controllers);
        if (*c.procs) put(fake.group() + "/cgroup.procs", c.procs);
        ProgramCgroups groups;
        std::string why;
        EXPECT_FALSE(groups.setUp(fake.host, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_FALSE(groups.active()) << c.name;
        EXPECT_NE(access((fake.group() + "/tarn-kernel").c_str(), F_OK), 0) << c.name << ": nothing is left made";
    }
}

// The launcher of the build behind a script that notes each start (its mode
// and the data limit it is given) in a file.
class CountedLauncher {
public:
    explicit CountedLauncher(const std::string& folder) : path_(folder + "/counted-launch"), log_(folder + "/starts") {
        const char* build = getenv("TARN_BUILD_DIR");
        const std::string real = std::string(build ? build : ".") + "/machine/tarn-launch";
        put(path_, "#!/bin/sh\necho \"$1 $2\" >> '" + log_ + "'\nexec '" + real + "' \"$@\"\n");
        chmod(path_.c_str(), 0755);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> starts() const {
        std::istringstream in(get(log_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string path_, log_;
};

struct BootCase {
    const char* name;
    const char* procs;      // the machine's group's processes
    const char* line;       // a part of the kernel log's line on the limits' way
    const char* dataLimit;  // what the launcher is started with
};

// With cgroups chosen the launcher starts once, with no data limit (the
// programs' memory.max is theirs); without, once with the data limit.
TEST(ProgramCgroupsTest, TheSandboxStartsTheLauncherOnceWithTheLimitsOfTheWayChosen) {
    const std::string memory = std::to_string(tarn::ProgramLimits::kDefaultMemory);
    const BootCase cases[] = {
        {"cgroups", "4242\n", "programs run in cgroups of their own under ", "0"},
        {"data limit", "4242\n99\n", "programs have no cgroup of their own (", memory.c_str()},
    };
    for (const BootCase& c : cases) {
        FakeHost fake;
        put(fake.group() + "/cgroup.procs", c.procs);
        for (const char* sub : {"/tarn-kernel", "/tarn-servers", "/tarn-programs"}) {
            mkdir((fake.group() + sub).c_str(), 0755);
            fake.controlFiles(fake.group() + sub);
        }
        const CountedLauncher launcher(fake.host.prefix);
        tarn::EventLoop loop;
        std::vector<std::string> log;
        Sandbox sandbox(
            loop, [](pid_t, const std::string&) {}, [&log](const std::string& line) { log.push_back(line); });
        sandbox.useLauncher(launcher.path());
        sandbox.setLimits(tarn::ProgramLimits());
        const std::string way = sandbox.useCgroups(fake.host);
        EXPECT_NE(way.find(c.line), std::string::npos) << c.name << ": " << way;
        std::string line, error;
        ASSERT_TRUE(sandbox.prepare(fake.host.prefix, "", true, line, error)) << c.name << ": " << error;
        ASSERT_GT(sandbox.launcherPid(), 0) << c.name;
        // A host that refuses namespaces is tried with them first: one
        // start of the mode that holds.
        const std::string mode =
            sandbox.mode() == Sandbox::Mode::Namespaces ? tarn::launch::kModeNamespaces : tarn::launch::kModeFilter;
        const std::vector<std::string> starts = launcher.starts();
        EXPECT_EQ(std::count(starts.begin(), starts.end(), mode + " " + c.dataLimit), 1) << c.name;
        for (const std::string& s : starts)
            EXPECT_EQ(s.substr(s.find(' ') + 1), c.dataLimit) << c.name << ": a start with another limit";
        EXPECT_LE(starts.size(), sandbox.mode() == Sandbox::Mode::Namespaces ? 1u : 2u) << c.name;
        EXPECT_TRUE(log.empty()) << c.name << ": " << log.front();
    }
}

TEST(ProgramCgroupsTest, ParsesTheHostsFiles) {
    EXPECT_EQ(tarn::cgroup2Mount("29 24 0:26 / /sys/fs/cgroup/unified rw shared:4 - cgroup2 cgroup2 rw\n"),
              "/sys/fs/cgroup/unified");
    // A bind of a sub-group is not the tree's root.
    EXPECT_EQ(tarn::cgroup2Mount("29 24 0:26 /x /mnt rw - cgroup2 cgroup2 rw\n"), "");
    EXPECT_EQ(tarn::cgroup2Path("12:memory:/a\n0::/user.slice/x.scope\n"), "/user.slice/x.scope");
    EXPECT_EQ(tarn::cgroup2Path("12:memory:/a\n"), "");
    EXPECT_EQ(tarn::oomKills("oom 3\noom_kill 2\noom_group_kill 0\n"), 2u);
    EXPECT_EQ(tarn::oomKills("oom_group_kill 5\n"), 0u);
}

}  // namespace
