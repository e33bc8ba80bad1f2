// Programs in cgroups of their own, where the host delegates a cgroup v2
// group with the memory and cpu controllers to the machine:
//
//   GROUP/                 the machine's own group (where it was started)
//     tarn-kernel/         the kernel and the display (cpu.weight 100)
//     tarn-servers/PID/    each boot server, memory.max (cpu.weight 100)
//     tarn-programs/       every other program (cpu.weight kProgramsCpuWeight)
//       PID/               one program, memory.max
//
// A program over its memory.max is ended by the host's OOM killer, and its
// group's memory.events counts it (oom_kill): the machine knows for sure
// that it ended for want of memory. Where the host allows no such group the
// machine falls back on a data limit (RLIMIT_DATA) and nice.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tarn {

// Where to look for the host's cgroups; a test points these at a fake tree.
struct CgroupHost {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string ownCgroup = "/proc/self/cgroup";
    std::string prefix;  // put before the mount point ("" on the host)
    pid_t self = 0;      // the machine's pid (0: this process)
};

class ProgramCgroups {
public:
    // The programs' share of the CPU against the kernel's and the boot
    // servers' (100 each, the host's default).
    static constexpr int kProgramsCpuWeight = 10;

    ProgramCgroups() = default;
    ~ProgramCgroups();
    ProgramCgroups(const ProgramCgroups&) = delete;
    ProgramCgroups& operator=(const ProgramCgroups&) = delete;

    // Finds the machine's cgroup v2 group and builds the tree above in it
    // (moving this process into tarn-kernel). false with why the host
    // allows none; nothing is left changed then.
    bool setUp(const CgroupHost& host, std::string& why);
    bool active() const { return !group_.empty(); }
    const std::string& group() const { return group_; }

    // Puts pid in a group of its own with memory.max memoryBytes (0: no
    // limit), under tarn-servers or tarn-programs. false when it cannot
    // (pid then runs on where it is).
    bool place(pid_t pid, bool bootServer, uint64_t memoryBytes);

    // After pid has ended: whether the OOM killer ended a process of its
    // group; the group is removed.
    bool release(pid_t pid);

private:
    void tearDown();

    std::string group_;  // the machine's own group's folder; "" when not active
    std::map<pid_t, std::string> programs_;
    std::vector<std::string> leftover_;  // groups not yet empty when their program ended
};

// The cgroup v2 mount point in a mountinfo text, or "".
std::string cgroup2Mount(const std::string& mountInfo);
// The process's cgroup v2 path ("0::/a/b" gives "/a/b") in a
// /proc/PID/cgroup text, or "".
std::string cgroup2Path(const std::string& cgroupText);
// The oom_kill count in a memory.events text.
uint64_t oomKills(const std::string& memoryEvents);

}  // namespace tarn
