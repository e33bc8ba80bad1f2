/*
 * Starts programs and watches over them until they end, either directly with posix_spawn or
 * through a separate launcher process that puts them under a system-call filter. prepare picks the
 * mode and starts the launcher; start then hands each program over, follows its reports until its
 * file runs, and files it in confined_ under the pid it returns. The event loop reports forbidden
 * calls to onListener and the launcher's end to onLauncherEnded, which starts it again with
 * growing pauses. The caller passes each ended pid to ended, which finds the program's real status
 * and drops the entry.
 */
#include "machine/kernel/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/program_loader.h"
#include "machine/kernel/sandbox_child.h"
#include "machine/kernel/spawn_signals.h"
#include "machine/kernel/unique_fd.h"
#include "machine/launcher/launch_protocol.h"
#include "machine/tarnapi/kernel_protocol.h"

extern char** environ;

namespace tarn {

using launch_child::allowProgramExec;
using launch_child::awaitReadable;
using launch_child::awaitStart;
using launch_child::endChild;
using launch_child::takeReport;

namespace {

// A program that is neither started nor failed within this long is ended
// (generous: the host may be loaded).
constexpr int kStartTimeoutMs = 20000;
// What the sanitizer runtime reads from the environment, passed on in its builds.
const char* const kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The launcher is looked for beside the running executable: "/opt/tarn/kernel" is cut after its
// last slash and gives "/opt/tarn/tarn-launch". readlink adds no terminating zero, so its length
// is used. An empty result makes prepare fail.
std::string launcherPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string self(buffer, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tarn-launch";
}

// "signal 9", "exit 1": how a child of the kernel ended.
std::string endText(int waitStatus) {
    return WIFSIGNALED(waitStatus) ? "signal " + std::to_string(WTERMSIG(waitStatus))
                                   : "exit " + std::to_string(WEXITSTATUS(waitStatus));
}

}  // namespace

Sandbox::Sandbox(EventLoop& loop, BadCall onBadCall, Log log)
    : loop_(loop), onBadCall_(std::move(onBadCall)), log_(std::move(log)) {}

// The loop's callbacks hold this object's address, so each watch and the timer must be gone before
// the members are.
Sandbox::~Sandbox() {
    for (auto& entry : confined_) stopWatching(entry.second);
    unwatchLauncher();
    if (relaunchTimer_ != 0) loop_.cancelTimer(relaunchTimer_);
}

// May be called at any time, as -1 means nothing is watched. The number is kept here because the
// launcher link may have closed its socket already.
void Sandbox::unwatchLauncher() {
    if (watchedControl_ >= 0) loop_.unwatch(watchedControl_);
    watchedControl_ = -1;
}

// Fills line with what the machine can tell its user about the confinement, or error when it
// returns false. Namespaces are tried first, then the filter alone; a launcher that starts in
// neither way is an error, never a reason to run programs unconfined.
bool Sandbox::prepare(const std::string& rootFolder, const std::string& appsFolder, bool confine, std::string& line,
                      std::string& error) {
    if (!confine) {
        mode_ = Mode::Off;
        line = "--no-sandbox: programs run unconfined, with every right of the machine's user";
        return true;
    }
    const std::string launcher = launcherPath_.empty() ? launcherPath() : launcherPath_;
    if (launcher.empty() || access(launcher.c_str(), X_OK) != 0) {
        error = "the launcher " + launcher + " is missing (or start with --no-sandbox)";
        return false;
    }
    rootFd_.reset(open(rootFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_.raise()) {
        error = "cannot open the root folder " + rootFolder;
        return false;
    }
    // With no programs folder /dev/null is opened in its place, so the launcher's setup has a
    // valid descriptor either way.
    appsFd_.reset(appsFolder.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC)
                                     : open(appsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!appsFd_.raise()) {
        error = "cannot open the programs folder " + appsFolder;
        return false;
    }
    const char* extra = launch::sanitizerBuild() ? " (with the sanitizer runtime's calls)" : "";
    // The programs' environment: what the binding needs, nothing of the host.
    setup_.path = launcher;
    setup_.rootFd = rootFd_.get();
    setup_.appsFd = appsFd_.get();
    setup_.environment = {std::string(proto::kKernelFdVariable) + "=" + std::to_string(launch::kKernelSocketFd)};
    if (launch::sanitizerBuild())
        for (const char* name : kSanitizerVariables)
            if (const char* value = getenv(name)) setup_.environment.push_back(std::string(name) + "=" + value);
    // In a cgroup a program's memory.max is its limit: the processes the
    // launcher makes ahead take no data limit then.
    setup_.memoryBytes = cgroups_.active() ? 0 : limits_.memoryBytes;
    setup_.namespaces = true;
    std::string why;
    if (startLauncher(why)) {
        mode_ = Mode::Namespaces;
        line = std::string(
                   "programs run confined: own namespaces, a read-only view of the root folder and "
                   "the libraries, and a system-call filter") +
               extra;
        return true;
    }
    // The first refusal stays in why for the line below, while filterWhy takes the reason of this
    // second try.
    setup_.namespaces = false;
    std::string filterWhy;
    if (!startLauncher(filterWhy)) {
        error = "cannot start the launcher: " + filterWhy;
        return false;
    }
    mode_ = Mode::FilterOnly;
    line = "the host refuses unprivileged namespaces (" + why + "); programs run with the system-call filter alone" +
           extra;
    return true;
}

// Used for the first start and each later one. On success the down text is cleared and the
// back-off learns the start time, from which it judges whether the next end was quick or came
// after a steady run.
bool Sandbox::startLauncher(std::string& why) {
    unwatchLauncher();
    if (!launcher_.start(setup_, why)) return false;
    // Nothing comes on the control socket between starts: a hang-up is the
    // launcher's end.
    watchedControl_ = launcher_.controlFd();
    loop_.watch(watchedControl_, EPOLLRDHUP, [this](uint32_t events) {
        if (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) onLauncherEnded();
    });
    launcherDown_.clear();
    launcherBackoff_.started(EventLoop::nowMs());
    return true;
}

// The watch goes before stop, while the descriptor is still the one that was watched;
// relaunchAfterEnd then reads how the launcher ended.
void Sandbox::onLauncherEnded() {
    unwatchLauncher();
    launcher_.stop();
    relaunchAfterEnd();
}

// True when a new launcher is running on return, so that startConfined can send its request again;
// false when the start was put off or failed.
bool Sandbox::relaunchAfterEnd() {
    const LauncherLink::End end = launcher_.lastEnd();
    const std::string was = "tarn-launch[" + std::to_string(end.pid) + "] ended: " + endText(end.status);
    // Counts this end. Under a rule of one free end and a first pause of 100 ms, the first quick
    // end gives 0, the second 100 and the third 200.
    const int pause = launcherBackoff_.ended(EventLoop::nowMs());
    if (pause == 0) return relaunch(was);
    relaunchLater(was, "", pause);
    return false;
}

bool Sandbox::relaunch(const std::string& was) {
    std::string why;
    if (!startLauncher(why)) {
        // A failed start counts as one more quick end, since the back-off has seen no start since
        // the last one. Even a pause of 0 goes through the timer here, so repeated failures do not
        // nest calls.
        relaunchLater(was, "cannot start it again: " + why, launcherBackoff_.ended(EventLoop::nowMs()));
        return false;
    }
    log_(was + "; started again as tarn-launch[" + std::to_string(launcher_.pid()) + "]");
    return true;
}

// was stays the text of the original end through repeated failures; launcherDown_ is rebuilt from
// it with the latest failure, so the message does not grow.
void Sandbox::relaunchLater(const std::string& was, const std::string& failure, int pauseMs) {
    launcherDown_ = failure.empty() ? was : was + "; " + failure;
    relaunchAtMs_ = EventLoop::nowMs() + static_cast<uint64_t>(pauseMs);
    log_(launcherDown_ + "; next start in " + std::to_string(pauseMs) + " ms");
    if (relaunchTimer_ != 0) loop_.cancelTimer(relaunchTimer_);
    relaunchTimer_ = loop_.addTimer(pauseMs, [this, was] {
        // Cleared before relaunch, which may set a new timer; clearing afterwards would lose that
        // one's id.
        relaunchTimer_ = 0;
        relaunch(was);
    });
}

std::string Sandbox::launcherDownText() const {
    const uint64_t now = EventLoop::nowMs();
    // The timer may be due but not yet run, and the unsigned difference would then wrap. Due at
    // 5000, a call at 4700 gives 300 and one at 5010 gives 0.
    const uint64_t left = relaunchAtMs_ > now ? relaunchAtMs_ - now : 0;
    return "the launcher is not running (" + launcherDown_ + "); it starts again in " + std::to_string(left) +
           " ms";
}

void Sandbox::childrenEnded() {
    int status = 0;
    const pid_t pid = launcher_.reapMade(status);
    if (pid <= 0) return;
    log_("the process made ahead for the next program (" + std::to_string(pid) + ") ended: " + endText(status) +
         "; another is made");
}

// Has to run before prepare, which reads cgroups_.active() once to decide the data limit of the
// processes made ahead. A refusal is no error: the returned line says which limits apply instead.
std::string Sandbox::useCgroups(const CgroupHost& host) {
    const std::string rest = "; the kernel, the display and the boot servers keep the normal share";
    std::string why;
    if (!cgroups_.setUp(host, why))
        return "programs have no cgroup of their own (" + why + "): their memory is a data limit (RLIMIT_DATA), " +
               "their CPU share nice " + std::to_string(kProgramNice) + rest;
    // The shift turns bytes into MiB: 268435456 >> 20 is 256.
    const std::string memory = cgroupMemory() == 0 ? std::string("no memory.max")
                                                   : "memory.max " + std::to_string(cgroupMemory() >> 20) + " MiB";
    return "programs run in cgroups of their own under " + cgroups_.group() + " (" + memory + " each, cpu.weight " +
           std::to_string(ProgramCgroups::kProgramsCpuWeight) + " for all programs together against 100" + rest + ")";
}

// 0 means no limit. In a sanitizer build the runtime's own memory would count against the
// program's.
uint64_t Sandbox::cgroupMemory() const { return launch::sanitizerBuild() ? 0 : limits_.memoryBytes; }

pid_t Sandbox::start(const Program& program, int& result, std::string& why) {
    // Set ahead, so the failure paths in startConfined that name no other code report this one.
    result = LoadCannotStart;
    if (mode_ != Mode::Off) return startConfined(program, result, why);
    const pid_t pid = startUnconfined(program, result);
    if (pid > 0 && !program.bootServer) lowerProgramPriority(pid);
    return pid;
}

pid_t Sandbox::startUnconfined(const Program& program, int& result) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, program.out, 1);
    posix_spawn_file_actions_adddup2(&actions, program.err, 2);
    // The copies dup2 makes do not carry close-on-exec, so descriptors 1, 2 and 3 stay open in the
    // program.
    posix_spawn_file_actions_adddup2(&actions, program.kernelSocket, launch::kKernelSocketFd);
    posix_spawnattr_t attr;
    initSpawnSignals(attr);

    std::vector<std::string> envText;
    // The machine's environment is passed on except for an inherited TARN_KERNEL_FD, which would
    // stand ahead of the entry added below and could name a descriptor the program does not have.
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "TARN_KERNEL_FD=", 15) != 0) envText.push_back(*e);
    envText.push_back(std::string(proto::kKernelFdVariable) + "=" + std::to_string(launch::kKernelSocketFd));
    std::vector<char*> envp;
    // Filled only once envText is complete: a later push_back could move the strings these
    // pointers lead into.
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string argv0 = program.argv0;
    char* argv[] = {argv0.data(), nullptr};

    const std::string exec = ProgramLoader::execPath(program.file);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exec.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn also hands back the error of an exec that failed in the child, so EACCES can
        // be about the program file itself.
        result = rc == EACCES ? LoadNotReadable : LoadCannotStart;
        return -1;
    }
    result = LoadStarted;
    return pid;
}

// Sends the request, waits for the filter, places the process in its cgroup, allows its one exec
// and waits for the start, in that order. Until the entry in confined_ is made at the end, each
// failure has to end the child itself. The returned pid is the key for programPid and ended; it
// may differ from the pid of the process that runs the program file.
pid_t Sandbox::startConfined(const Program& program, int& result, std::string& why) {
    launch::StartRequest request{};
    // In a cgroup the program's memory.max is its limit, not a data limit.
    request.memoryBytes = cgroups_.active() ? 0 : limits_.memoryBytes;
    // Equality is refused too, as the copy below needs room for the terminating zero.
    if (program.argv0.size() >= sizeof request.argv0) {
        why = "its path is too long";
        return -1;
    }
    memcpy(request.argv0, program.argv0.c_str(), program.argv0.size() + 1);
    // A launcher that keeps ending starts again only after its back-off's
    // pause; starts meanwhile fail and say when it comes back.
    if (!launcher_.running()) {
        why = launcherDownText();
        return -1;
    }
    UniqueFd report, theirReport, startPipe, theirStartPipe;
    if (!UniqueFd::socketPair(SOCK_SEQPACKET, report, theirReport) || !UniqueFd::pipe(startPipe, theirStartPipe))
        return -1;
    const int on = 1;
    // Makes the host attach the sender's pid to messages, as numbered in this process's pid
    // namespace. Set before the other end is given away, so the first report has it too.
    setsockopt(report.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // Each entry's place plus one is its number in the program: program.file, at index 3, becomes
    // descriptor 4.
    const int fds[launch::kRequestFds] = {program.out,  program.err,         program.kernelSocket,
                                          program.file, theirReport.get(), theirStartPipe.get()};
    static_assert(launch::kStdoutFd == 1 && launch::kStderrFd == 2 && launch::kKernelSocketFd == 3 &&
                      launch::kProgramFd == 4 && launch::kReportFd == 5 && launch::kStartPipeFd == 6,
                  "a start request's descriptors come in the order of the program's");
    LauncherLink::Started process;
    bool given = launcher_.requestStart(request, fds, process, why);
    if (!given && !launcher_.running()) {
        // It ended before its end was seen (no process got this start):
        // once more with a new one.
        unwatchLauncher();  // its control socket is closed already
        if (relaunchAfterEnd())
            given = launcher_.requestStart(request, fds, process, why);
        else
            why = launcherDownText();
    }
    const pid_t pid = given ? process.pid : -1;
    // The kernel's copies of the far ends must go, or it could not see an end of file when the
    // program's side closes.
    theirReport.reset();
    theirStartPipe.reset();
    if (pid < 0) {
        // The retry's launcher may have ended as well. A pending timer means that end has been
        // counted and its restart planned, so it is not counted twice.
        if (!launcher_.running() && relaunchTimer_ == 0) {
            unwatchLauncher();
            relaunchAfterEnd();
        }
        return -1;
    }
    // The listener comes first; with it, the program's exec of its file
    // waits for the kernel's leave, and every exec after that one is refused.
    const uint64_t deadline = EventLoop::nowMs() + kStartTimeoutMs;
    UniqueFd listener = std::move(process.listener);
    // Without a listener the process's own pid is the first guess, and takeReport below may
    // replace it with the one the report came from.
    pid_t programPid = listener ? process.programPid : pid;
    launch::Report first{};
    // Loaded ahead of the start, the filter names the program file by the
    // descriptor it came in.
    const int execFd = listener ? launch::kProgramFd : launch::kExecFd;
    if (listener)
        first.kind = launch::ReportListener;
    else if (awaitReadable(report.get(), deadline))
        first = takeReport(report.get(), &listener, false, &programPid);
    // Into its cgroup before its program file runs; no program runs without
    // its memory limit.
    if (cgroups_.active() && first.kind == launch::ReportListener &&
        !cgroups_.place(programPid, program.bootServer, cgroupMemory())) {
        why = "cannot put the program in its cgroup";
        endChild(pid);
        return -1;
    }
    bool execAllowed = true;
    if (first.kind == launch::ReportListener && listener)
        execAllowed = allowProgramExec(listener.get(), programPid, execFd, deadline);
    // Skipped when the exec was refused, as there is then no start to wait for.
    const bool started = execAllowed && awaitStart(startPipe.get(), deadline);
    startPipe.reset();
    // The filter counts as loaded when its listener arrived or when the report says outright that
    // there is none. A listener report without either is a failed start.
    const bool filtered = first.kind == launch::ReportListener && (listener || first.value == launch::kNoListener);
    if (filtered) {
        // An exec that failed after the filter was loaded says so next.
        const launch::Report next = takeReport(report.get(), nullptr, true);
        // The call above, with true, looks at the report without taking it. Only a failure is
        // taken out; a status from a program that has ended already must stay for ended to read.
        if (next.kind == launch::ReportFailure) first = takeReport(report.get(), nullptr);
    }
    if (!started || !filtered || first.kind != launch::ReportListener) {
        if (!execAllowed)
            why = "the first exec was not the program's start";
        else if (!started)
            why = "the program's process did not start it in time";
        else if (first.kind == launch::ReportFailure)
            why = first.text;
        else
            why = "the program's process ended before it ran the program file";
        // result is otherwise still LoadCannotStart from start.
        if (first.kind == launch::ReportFailure && first.value == EACCES) result = LoadNotReadable;
        // The process is ended before its cgroup is released, because a group that still has a
        // process in it cannot be removed.
        endChild(pid);
        cgroups_.release(programPid);
        return -1;
    }
    // The program file runs: from here on, unless it is a boot server, it
    // gets the CPU time the kernel, the display and the boot servers leave
    // (its start, up to here, ran at the kernel's priority).
    if (!program.bootServer) lowerProgramPriority(programPid);
    Confined& c = confined_[pid];
    c.programPid = programPid;
    c.report = std::move(report);
    c.listener = std::move(listener.raise());
    // The callback holds the pid, not the entry, which may be gone when an event arrives;
    // onListener looks it up again.
    if (c.listener)
        c.watching = loop_.watch(c.listener.get(), EPOLLIN, [this, pid](uint32_t events) { onListener(pid, events); });
    result = LoadStarted;
    return pid;
}

// Does nothing a second time, so onListener, ended and the destructor can each call it. It must
// run before the entry is erased, which closes the listener.
void Sandbox::stopWatching(Confined& c) {
    if (!c.watching) return;
    loop_.unwatch(c.listener.get());
    c.watching = false;
}

void Sandbox::onListener(pid_t pid, uint32_t events) {
    auto it = confined_.find(pid);
    if (it == confined_.end()) return;
    Confined& c = it->second;
    // Nothing uses the filter any more: the program has ended, and no call
    // waits to be told (receiving now would block the kernel for good).
    if (events & (EPOLLHUP | EPOLLERR)) {
        stopWatching(c);
        return;
    }
    if (events & EPOLLIN) {
        seccomp_notif n;
        // The host refuses the receive with EINVAL unless the structure is zeroed.
        memset(&n, 0, sizeof n);
        // Fails when the calling process died in the meantime; nothing is reported then and the
        // watch goes on.
        if (ioctl(c.listener.get(), SECCOMP_IOCTL_NOTIF_RECV, &n) == 0) {
            // Killed before the notification is let go of: closing the
            // listener first would let the call fail and the program run on.
            kill(pid, SIGKILL);
            stopWatching(c);
            // Comes last, as the callback may lead to ended, which erases the entry c refers to.
            onBadCall_(pid, callName(n.data.arch, n.data.nr));
            return;
        }
    }
}

// A pid with no entry, such as an unconfined program's, is its own program pid.
pid_t Sandbox::programPid(pid_t pid) const {
    auto it = confined_.find(pid);
    return it == confined_.end() ? pid : it->second.programPid;
}

// To be called once for a pid that has been waited for. The reported status replaces waitStatus,
// as the waited-for process need not be the one that ran the program. With no entry or no report,
// waitStatus is returned as it came.
int Sandbox::ended(pid_t pid, int waitStatus, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    auto it = confined_.find(pid);
    if (it == confined_.end()) return waitStatus;
    Confined& c = it->second;
    int status = waitStatus;
    // Reads until no report is left; other kinds are passed over and the last status counts.
    for (;;) {
        const launch::Report r = takeReport(c.report.get(), nullptr);
        if (r.kind == 0) break;
        if (r.kind != launch::ReportStatus) continue;
        status = r.value;
        // The peak comes in KiB and the limit is in bytes: 65536 << 10 is 67108864, or 64 MiB.
        if (outOfMemory && !launch::sanitizerBuild() && !cgroups_.active())
            *outOfMemory = endedOutOfMemory(status, r.peakResidentKb << 10, limits_.memoryBytes);
    }
    // In a cgroup the host's OOM killer counted it: sure, not a rule of thumb.
    if (cgroups_.active()) {
        const bool killed = cgroups_.release(c.programPid);
        // The group's count covers its other processes too. When one of those was killed but the
        // program itself ended with "exit 0", this stays false.
        if (outOfMemory) *outOfMemory = killed && WIFSIGNALED(status);
    }
    stopWatching(c);
    confined_.erase(it);
    return status;
}

// Gives a readable name for the log of a refused call, with a suffix when it was not made through
// the machine's native interface.
std::string Sandbox::callName(uint32_t arch, int nr) {
    uint32_t token = arch;
    int number = nr;
    std::string suffix;
    // The host reports x32 calls under the x86-64 architecture and marks them by this bit alone:
    // 0x40000001 is looked up as x32 and gets " (x32)".
    if (arch == AUDIT_ARCH_X86_64 && (nr & 0x40000000) != 0) {
        token = SCMP_ARCH_X32;
        suffix = " (x32)";
    } else if (arch == AUDIT_ARCH_I386) {
        suffix = " (i386)";
    } else if (arch != SCMP_ARCH_NATIVE && arch != seccomp_arch_native()) {
        char text[32];
        snprintf(text, sizeof text, " (architecture 0x%x)", arch);
        suffix = text;
    }
    // The name is allocated for the caller, hence the copy and the free. It is null for an unknown
    // number, which is then printed as it came.
    char* name = seccomp_syscall_resolve_num_arch(token, number);
    std::string out = name ? name : "number " + std::to_string(nr);
    free(name);
    return out + suffix;
}

}  // namespace tarn
