/*
 * Gives the machine and its programs their own cgroup v2 groups, with a memory limit for each
 * program. setUp() finds the group the machine is in, moves the machine into a child of it, hands
 * the memory and cpu controllers down and makes one group for boot servers and one for programs.
 * After that, place() puts a pid into a folder of its own under one of the two, and release()
 * removes the folder and tells whether the host killed something there for lack of memory.
 * tearDown() takes the tree apart from the inside out, because a cgroup that still has children
 * cannot be removed.
 */
#include "machine/kernel/program_limits_cgroup.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "machine/kernel/unique_fd.h"

namespace tarn {

namespace {

constexpr const char* kKernelGroup = "/tarn-kernel";
constexpr const char* kServersGroup = "/tarn-servers";
constexpr const char* kProgramsGroup = "/tarn-programs";
// setUp() checks for the same two controllers by name and tearDown() takes them back with "-memory
// -cpu", so the three places change together.
constexpr const char* kControllers = "+memory +cpu";

// A file that cannot be opened gives an empty text, which setUp() then reports as a missing mount
// or group. Reading stops soon after 1 MiB.
std::string readText(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// One write, as the cgroup files take their values; false with errno set.
bool writeText(const std::string& path, const std::string& text) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. A short write counts as a
    // failure, since a value must arrive in one piece.
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool makeGroup(const std::string& path, std::string& why) {
    // A group that exists already, such as one left by an earlier run, is used as it is.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    why = "cannot make " + path + ": " + strerror(errno);
    return false;
}

}  // namespace

std::string cgroup2Mount(const std::string& mountInfo) {
    std::istringstream in(mountInfo);
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJ:MIN ROOT MOUNT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> before = words(line.substr(0, dash));
        const std::vector<std::string> after = words(line.substr(dash + 3));
        // For "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw" this returns "/sys/fs/cgroup".
        // The fourth field must be "/": a mount of a mere part of the tree would not line up with
        // the path from cgroup2Path().
        if (before.size() >= 5 && !after.empty() && after[0] == "cgroup2" && before[3] == "/") return before[4];
    }
    return "";
}

// The v2 entry is the line that begins with "0::", so "0::/user.slice/a" gives "/user.slice/a"; v1
// lines carry other numbers and are passed over.
std::string cgroup2Path(const std::string& cgroupText) {
    std::istringstream in(cgroupText);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0 && line.size() > 3 && line[3] == '/') return line.substr(3);
    return "";
}

// The text is pairs of a name and a count. Names are compared whole, so "oom 3 oom_kill 1" gives
// 1.
uint64_t oomKills(const std::string& memoryEvents) {
    const std::vector<std::string> w = words(memoryEvents);
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == "oom_kill") return strtoull(w[i + 1].c_str(), nullptr, 10);
    return 0;
}

bool ProgramCgroups::setUp(const CgroupHost& host, std::string& why) {
    const pid_t self = host.self != 0 ? host.self : getpid();
    const std::string mount = cgroup2Mount(readText(host.mountInfo));
    if (mount.empty()) {
        why = "the host has no cgroup v2 tree";
        return false;
    }
    const std::string path = cgroup2Path(readText(host.ownCgroup));
    if (path.empty()) {
        why = "the machine is in no cgroup v2 group";
        return false;
    }
    if (path == "/") {
        why = "the machine runs in the root of the host's cgroup v2 tree (" + mount + "), which is not its own";
        return false;
    }
    // A mount at "/" is dropped, or the path would begin with two slashes.
    const std::string group = host.prefix + (mount == "/" ? "" : mount) + path;
    const std::vector<std::string> offered = words(readText(group + "/cgroup.controllers"));
    std::string missing;
    for (const char* needed : {"memory", "cpu"}) {
        bool found = false;
        // Whole words are compared, so "cpuset" does not pass for "cpu".
        for (const std::string& c : offered) found = found || c == needed;
        if (!found) missing += std::string(missing.empty() ? "" : " and ") + needed;
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& c : offered) list += (list.empty() ? "" : " ") + c;
        const bool both = missing.find(" and ") != std::string::npos;
        why = "the machine's cgroup v2 group " + group + " has no " + missing + (both ? " controllers" : " controller") +
              " (it has: " +
              (list.empty() ? "none" : list) + ")";
        return false;
    }
    // The group must be the machine's alone: its controllers can be handed
    // down only once no process is left in it.
    for (const std::string& pid : words(readText(group + "/cgroup.procs")))
        if (pid != std::to_string(self)) {
            why = "the machine's cgroup v2 group " + group + " holds other processes";
            return false;
        }
    const std::string kernel = group + kKernelGroup;
    if (!makeGroup(kernel, why)) return false;
    // This has to come before the controllers are handed down: cgroup v2 refuses that for a group
    // which still holds processes itself.
    if (!writeText(kernel + "/cgroup.procs", std::to_string(self))) {
        why = "cannot move the machine into " + kernel + ": " + strerror(errno);
        rmdir(kernel.c_str());
        return false;
    }
    // Up to here an rmdir is enough to undo the work. From now on the machine sits in the child
    // group, so each failure goes through tearDown(), which needs group_ to move it back.
    group_ = group;
    if (!writeText(group + "/cgroup.subtree_control", kControllers)) {
        why = "cannot hand the memory and cpu controllers down in " + group + ": " + strerror(errno);
        tearDown();
        return false;
    }
    const std::string servers = group + kServersGroup, programs = group + kProgramsGroup;
    if (!makeGroup(servers, why) || !makeGroup(programs, why)) {
        tearDown();
        return false;
    }
    if (!writeText(servers + "/cgroup.subtree_control", kControllers) ||
        !writeText(programs + "/cgroup.subtree_control", kControllers) ||
        !writeText(programs + "/cpu.weight", std::to_string(kProgramsCpuWeight))) {
        // The text is made before tearDown(), whose own calls may change errno.
        why = "cannot set up " + programs + ": " + strerror(errno);
        tearDown();
        return false;
    }
    return true;
}

ProgramCgroups::~ProgramCgroups() {
    if (active()) tearDown();
}

// False means that the pid got no group of its own. The folder is made first, then limited, and
// the pid is written last, so the program does not run in it without its limit.
bool ProgramCgroups::place(pid_t pid, bool bootServer, uint64_t memoryBytes) {
    if (!active() || pid <= 0) return false;
    const std::string dir = group_ + (bootServer ? kServersGroup : kProgramsGroup) + "/" + std::to_string(pid);
    std::string why;
    // A folder left by an earlier program of the same pid is not reused.
    rmdir(dir.c_str());
    if (!makeGroup(dir, why)) return false;
    const std::string limit = memoryBytes == 0 ? std::string("max") : std::to_string(memoryBytes);
    // No swap: a program over its limit ends rather than pushing the host
    // to disk (a host without swap accounting has no such file).
    writeText(dir + "/memory.swap.max", "0");
    if (!writeText(dir + "/memory.max", limit) || !writeText(dir + "/cgroup.procs", std::to_string(pid))) {
        rmdir(dir.c_str());
        return false;
    }
    // Recorded once both writes have worked, so release() returns false for a pid that was not
    // placed.
    programs_[pid] = dir;
    return true;
}

bool ProgramCgroups::release(pid_t pid) {
    auto it = programs_.find(pid);
    if (it == programs_.end()) return false;
    // Read before the rmdir, as the events file goes away with its folder.
    const bool outOfMemory = oomKills(readText(it->second + "/memory.events")) > 0;
    // A group whose last process is still leaving is removed at the end.
    if (rmdir(it->second.c_str()) != 0) leftover_.push_back(it->second);
    programs_.erase(it);
    return outOfMemory;
}

void ProgramCgroups::tearDown() {
    for (const auto& p : programs_) rmdir(p.second.c_str());
    for (const std::string& dir : leftover_) rmdir(dir.c_str());
    programs_.clear();
    leftover_.clear();
    rmdir((group_ + kServersGroup).c_str());
    rmdir((group_ + kProgramsGroup).c_str());
    // The group may hold processes again once it hands no controller down:
    // the kernel (and the display, if it is still there) go back to it.
    writeText(group_ + "/cgroup.subtree_control", "-memory -cpu");
    const std::string kernel = group_ + kKernelGroup;
    // The list is read in full before the first move, and each pid gets a write of its own because
    // cgroup.procs takes one at a time.
    for (const std::string& pid : words(readText(kernel + "/cgroup.procs"))) writeText(group_ + "/cgroup.procs", pid);
    rmdir(kernel.c_str());
    // Cleared last, since the paths above are built from it.
    group_.clear();
}

}  // namespace tarn
