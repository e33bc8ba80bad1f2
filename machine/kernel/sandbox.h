// How the kernel starts a program: confined by the launcher (tarn-launch) in
// its own user, mount, network, PID, IPC, UTS and cgroup namespaces under a
// system-call filter; under the filter alone where the host refuses those
// namespaces; or, with --no-sandbox, unconfined. The filter hands every call
// it does not allow to the kernel (a seccomp notification); the sandbox
// ends the program and names the call.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "machine/kernel/program_limits.h"
#include "machine/kernel/program_limits_cgroup.h"
#include "machine/kernel/unique_fd.h"

namespace tarn {

class EventLoop;

class Sandbox {
public:
    enum class Mode { Namespaces, FilterOnly, Off };
    // A program made a call its filter does not allow; it has been killed.
    using BadCall = std::function<void(pid_t pid, const std::string& call)>;

    Sandbox(EventLoop& loop, BadCall onBadCall);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Chooses the mode: Off when !confine; else Namespaces when the host
    // lets the launcher build them, FilterOnly when it does not. The line for
    // the kernel log in line; false with error when the launcher is missing.
    bool prepare(const std::string& rootFolder, const std::string& appsFolder, bool confine, std::string& line,
                 std::string& error);
    Mode mode() const { return mode_; }
    // What each confined program may take (its memory; see program_limits.h).
    void setLimits(const ProgramLimits& limits) { limits_ = limits; }
    const ProgramLimits& limits() const { return limits_; }
    // Puts confined programs in cgroups of their own where the host allows
    // (program_limits_cgroup.h), else keeps the data limit and nice; the
    // kernel log's line on which.
    std::string useCgroups(const CgroupHost& host = CgroupHost());

    struct Program {
        std::string argv0;
        int file = -1;            // the resolved program file
        int out = -1, err = -1;   // the write ends of its output pipes
        int kernelSocket = -1;    // its end of the kernel socket
        bool bootServer = false;  // runs at the host's normal CPU share (other programs idle-class)
    };
    // Starts program (the descriptors stay the caller's); its host pid, or
    // -1 with result set to the loader's code and why to the reason.
    pid_t start(const Program& program, int& result, std::string& why);

    // The host pid of the program itself started as pid (the launcher may
    // stay its parent, as the first process of its PID namespace).
    pid_t programPid(pid_t pid) const;

    // The wait status of pid to report (the program's own when its launcher
    // stayed its parent and said how it ended). Forgets pid. outOfMemory,
    // when given, tells whether it ended for want of memory under its limit
    // (known where the launcher stayed its parent).
    int ended(pid_t pid, int waitStatus, bool* outOfMemory = nullptr);

    // "write", "socket", "write (i386)": the name of a call from a filter's report.
    static std::string callName(uint32_t arch, int nr);

private:
    struct Confined {
        pid_t programPid = -1;
        UniqueFd report;    // the launcher's report socket
        UniqueFd listener;  // the filter's notifications
        bool watching = false;
    };

    pid_t startUnconfined(const Program& program, int& result);
    // A program's memory.max: its limit, none in the sanitizer build.
    uint64_t cgroupMemory() const;
    pid_t startConfined(const Program& program, int& result, std::string& why);
    bool probeNamespaces(std::string& why);
    void onListener(pid_t pid, uint32_t events);
    void stopWatching(Confined& c);

    EventLoop& loop_;
    BadCall onBadCall_;
    Mode mode_ = Mode::Off;
    ProgramLimits limits_;
    ProgramCgroups cgroups_;
    std::string launcher_;
    UniqueFd rootFd_;
    UniqueFd appsFd_;  // the added programs folder, or /dev/null
    std::map<pid_t, Confined> confined_;
};

}  // namespace tarn
