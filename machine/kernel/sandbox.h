// How the kernel starts a program: confined, by the machine's one launcher
// (tarn-launch, started at boot in its own user, mount, network, IPC, UTS
// and cgroup namespaces, with the programs' file view built once), each
// program in a PID namespace of its own under a system-call filter; under
// the filter alone where the host refuses those namespaces; or, with
// --no-sandbox, unconfined. The filter hands every call it does not allow to
// the kernel (a seccomp notification); the sandbox ends the program and
// names the call.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "machine/kernel/launcher_link.h"
#include "machine/kernel/program_limits.h"
#include "machine/kernel/program_limits_cgroup.h"
#include "machine/kernel/restart_backoff.h"
#include "machine/kernel/unique_fd.h"

namespace tarn {

class EventLoop;

class Sandbox {
public:
    enum class Mode { Namespaces, FilterOnly, Off };
    // A program made a call its filter does not allow; it has been killed.
    using BadCall = std::function<void(pid_t pid, const std::string& call)>;
    // A line for the kernel log (the launcher ended, was started again).
    using Log = std::function<void(const std::string& line)>;

    Sandbox(EventLoop& loop, BadCall onBadCall, Log log);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Chooses the mode: Off when !confine; else Namespaces when the host
    // lets the launcher build them, FilterOnly when it does not. The line for
    // the kernel log in line; false with error when the launcher is missing
    // or cannot be started at all.
    bool prepare(const std::string& rootFolder, const std::string& appsFolder, bool confine, std::string& line,
                 std::string& error);
    Mode mode() const { return mode_; }
    // The launcher to start instead of the tarn-launch next to this
    // program (for tools built elsewhere); before prepare.
    void useLauncher(const std::string& path) { launcherPath_ = path; }
    // What each confined program may take (its memory; see program_limits.h);
    // before prepare.
    void setLimits(const ProgramLimits& limits) { limits_ = limits; }
    const ProgramLimits& limits() const { return limits_; }
    // Puts confined programs in cgroups of their own where the host allows
    // (program_limits_cgroup.h), else keeps the data limit and nice; the
    // kernel log's line on which. Before prepare, after setLimits: the
    // launcher then starts once, with the data limit only where no cgroup
    // takes its place (and the machine's group still holds the machine
    // alone, as the cgroups need).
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

    // The host pid of the program itself started as pid (its supervisor,
    // the first process of its PID namespace, stays its parent).
    pid_t programPid(pid_t pid) const;

    // The wait status of pid to report (the program's own when its
    // supervisor said how it ended). Forgets pid. outOfMemory, when given,
    // tells whether it ended for want of memory under its limit (known where
    // a supervisor stayed its parent).
    int ended(pid_t pid, int waitStatus, bool* outOfMemory = nullptr);

    // The kernel saw a child end: a process the launcher made ahead for the
    // next program that was ended from outside is reaped (no zombie) and
    // another is asked for.
    void childrenEnded();

    // The launcher's host pid (-1 when none runs).
    pid_t launcherPid() const { return launcher_.pid(); }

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
    // Starts the launcher (again); false with why.
    bool startLauncher(std::string& why);
    void onLauncherEnded();
    // After the launcher's end: starts it again at once, or after the
    // back-off's pause; true when it runs again.
    bool relaunchAfterEnd();
    // Starts the launcher again (was: how the last one ended), saying so in
    // the kernel log; on failure tries later. True when it runs.
    bool relaunch(const std::string& was);
    // No launcher runs (was: how the last ended; failure: why a start
    // failed, or "") until the next try in pauseMs; says so in the log.
    void relaunchLater(const std::string& was, const std::string& failure, int pauseMs);
    // Why a start finds no launcher, and when it comes back.
    std::string launcherDownText() const;
    void unwatchLauncher();
    void onListener(pid_t pid, uint32_t events);
    void stopWatching(Confined& c);

    EventLoop& loop_;
    BadCall onBadCall_;
    Log log_;
    Mode mode_ = Mode::Off;
    ProgramLimits limits_;
    ProgramCgroups cgroups_;
    std::string launcherPath_;
    LauncherLink::Setup setup_;
    LauncherLink launcher_;
    int watchedControl_ = -1;  // the launcher's control socket as the loop watches it
    // A launcher that ran 10 s ended steadily; one quick end in a row is
    // mended at once, then the pause is 500 ms, doubling up to 30 s.
    static constexpr RestartBackoff::Rule kLauncherRestart{500, 30000, 10000, 1};
    RestartBackoff launcherBackoff_{kLauncherRestart};
    std::string launcherDown_;  // why no launcher runs, while it waits for its next start
    uint64_t relaunchTimer_ = 0;
    uint64_t relaunchAtMs_ = 0;
    UniqueFd rootFd_;
    UniqueFd appsFd_;  // the added programs folder, or /dev/null
    std::map<pid_t, Confined> confined_;
};

}  // namespace tarn
