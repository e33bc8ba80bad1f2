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
using launch_child::ChildPlan;
using launch_child::cloneChild;
using launch_child::endChild;
using launch_child::takeReport;

namespace {

constexpr unsigned long kNamespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC |
                                      CLONE_NEWUTS | CLONE_NEWCGROUP;
// A launcher that neither starts the program nor fails within this long is
// ended (generous: the host may be loaded).
constexpr int kStartTimeoutMs = 20000;
// What the sanitizer runtime reads from the environment, passed on in its builds.
const char* const kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

std::string launcherPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string self(buffer, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tarn-launch";
}

}  // namespace

Sandbox::Sandbox(EventLoop& loop, BadCall onBadCall) : loop_(loop), onBadCall_(std::move(onBadCall)) {}

Sandbox::~Sandbox() {
    for (auto& entry : confined_) stopWatching(entry.second);
}

bool Sandbox::prepare(const std::string& rootFolder, const std::string& appsFolder, bool confine, std::string& line,
                      std::string& error) {
    if (!confine) {
        mode_ = Mode::Off;
        line = "--no-sandbox: programs run unconfined, with every right of the machine's user";
        return true;
    }
    launcher_ = launcherPath();
    if (launcher_.empty() || access(launcher_.c_str(), X_OK) != 0) {
        error = "the launcher " + launcher_ + " is missing (or start with --no-sandbox)";
        return false;
    }
    rootFd_.reset(open(rootFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_.raise()) {
        error = "cannot open the root folder " + rootFolder;
        return false;
    }
    appsFd_.reset(appsFolder.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC)
                                     : open(appsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!appsFd_.raise()) {
        error = "cannot open the programs folder " + appsFolder;
        return false;
    }
    const char* extra = launch::sanitizerBuild() ? " (with the sanitizer runtime's calls)" : "";
    std::string why;
    if (probeNamespaces(why)) {
        mode_ = Mode::Namespaces;
        line = std::string(
                   "programs run confined: own namespaces, a read-only view of the root folder and "
                   "the libraries, and a system-call filter") +
               extra;
    } else {
        mode_ = Mode::FilterOnly;
        line = "the host refuses unprivileged namespaces (" + why +
               "); programs run with the system-call filter alone" + extra;
    }
    return true;
}

bool Sandbox::probeNamespaces(std::string& why) {
    UniqueFd report, theirReport;
    if (!UniqueFd::socketPair(SOCK_SEQPACKET, report, theirReport)) {
        why = std::string("socketpair: ") + strerror(errno);
        return false;
    }
    theirReport.raise();
    UniqueFd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    devnull.raise();
    ChildPlan plan;
    plan.launcher = launcher_.c_str();
    std::string arg0 = launcher_, mode = launch::kModeProbe, name = "probe", memory = "0";
    plan.argv = {arg0.data(), mode.data(), name.data(), memory.data(), nullptr};
    plan.envp = {nullptr};
    for (int fd = 1; fd <= launch::kLastFd; ++fd) plan.from[fd] = devnull.get();
    plan.from[launch::kReportFd] = theirReport.get();
    plan.from[launch::kRootFd] = rootFd_.get();
    plan.from[launch::kAppsFd] = appsFd_.get();
    plan.mapToSelf();
    const pid_t pid = cloneChild(kNamespaces, plan);
    const int cloneError = errno;
    theirReport.reset();
    if (pid < 0) {
        why = std::string("clone: ") + strerror(cloneError);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const launch::Report r = takeReport(report.get(), nullptr);
    why = r.kind == launch::ReportFailure ? std::string(r.text) : "the launcher failed";
    return false;
}

pid_t Sandbox::start(const Program& program, int& result, std::string& why) {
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
    posix_spawn_file_actions_adddup2(&actions, program.kernelSocket, launch::kKernelSocketFd);
    posix_spawnattr_t attr;
    initSpawnSignals(attr);

    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "TARN_KERNEL_FD=", 15) != 0) envText.push_back(*e);
    envText.push_back(std::string(proto::kKernelFdVariable) + "=" + std::to_string(launch::kKernelSocketFd));
    std::vector<char*> envp;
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
        result = rc == EACCES ? LoadNotReadable : LoadCannotStart;
        return -1;
    }
    result = LoadStarted;
    return pid;
}

pid_t Sandbox::startConfined(const Program& program, int& result, std::string& why) {
    UniqueFd report, theirReport, startPipe, theirStartPipe;
    if (!UniqueFd::socketPair(SOCK_SEQPACKET, report, theirReport) || !UniqueFd::pipe(startPipe, theirStartPipe))
        return -1;
    const int on = 1;
    setsockopt(report.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    theirReport.raise();
    theirStartPipe.raise();

    // The program's environment: what the binding needs, nothing of the host.
    std::vector<std::string> envText = {std::string(proto::kKernelFdVariable) + "=" +
                                        std::to_string(launch::kKernelSocketFd)};
    if (launch::sanitizerBuild())
        for (const char* name : kSanitizerVariables)
            if (const char* value = getenv(name)) envText.push_back(std::string(name) + "=" + value);
    ChildPlan plan;
    plan.launcher = launcher_.c_str();
    std::string arg0 = launcher_, argv0 = program.argv0;
    std::string mode = mode_ == Mode::Namespaces ? launch::kModeNamespaces : launch::kModeFilter;
    std::string memory = std::to_string(limits_.memoryBytes);
    plan.argv = {arg0.data(), mode.data(), argv0.data(), memory.data(), nullptr};
    for (std::string& s : envText) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
    plan.from[launch::kStdoutFd] = program.out;
    plan.from[launch::kStderrFd] = program.err;
    plan.from[launch::kKernelSocketFd] = program.kernelSocket;
    plan.from[launch::kProgramFd] = program.file;
    plan.from[launch::kReportFd] = theirReport.get();
    plan.from[launch::kStartPipeFd] = theirStartPipe.get();
    plan.from[launch::kRootFd] = rootFd_.get();
    plan.from[launch::kAppsFd] = appsFd_.get();
    if (mode_ == Mode::Namespaces) plan.mapToSelf();

    const pid_t pid = cloneChild(mode_ == Mode::Namespaces ? kNamespaces : 0, plan);
    const int cloneError = errno;
    theirReport.reset();
    theirStartPipe.reset();
    if (pid < 0) {
        why = std::string("clone: ") + strerror(cloneError);
        return -1;
    }
    // The listener comes first; with it, the launcher's exec waits for the
    // kernel's leave, and every exec after that one is refused.
    const uint64_t deadline = EventLoop::nowMs() + kStartTimeoutMs;
    UniqueFd listener;
    pid_t programPid = pid;
    launch::Report first{};
    if (awaitReadable(report.get(), deadline)) first = takeReport(report.get(), &listener, false, &programPid);
    bool execAllowed = true;
    if (first.kind == launch::ReportListener && listener)
        execAllowed = allowProgramExec(listener.get(), programPid, deadline);
    const bool started = execAllowed && awaitStart(startPipe.get(), deadline);
    startPipe.reset();
    const bool filtered = first.kind == launch::ReportListener && (listener || first.value == launch::kNoListener);
    if (filtered) {
        // An exec that failed after the filter was loaded says so next.
        const launch::Report next = takeReport(report.get(), nullptr, true);
        if (next.kind == launch::ReportFailure) first = takeReport(report.get(), nullptr);
    }
    if (!started || !filtered || first.kind != launch::ReportListener) {
        if (!execAllowed)
            why = "the launcher's exec was not the program's start";
        else if (!started)
            why = "the launcher did not start the program in time";
        else if (first.kind == launch::ReportFailure)
            why = first.text;
        else
            why = "the launcher ended without starting the program";
        if (first.kind == launch::ReportFailure && first.value == EACCES) result = LoadNotReadable;
        endChild(pid);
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
    if (c.listener)
        c.watching = loop_.watch(c.listener.get(), EPOLLIN, [this, pid](uint32_t events) { onListener(pid, events); });
    result = LoadStarted;
    return pid;
}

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
        memset(&n, 0, sizeof n);
        if (ioctl(c.listener.get(), SECCOMP_IOCTL_NOTIF_RECV, &n) == 0) {
            // Killed before the notification is let go of: closing the
            // listener first would let the call fail and the program run on.
            kill(pid, SIGKILL);
            stopWatching(c);
            onBadCall_(pid, callName(n.data.arch, n.data.nr));
            return;
        }
    }
}

pid_t Sandbox::programPid(pid_t pid) const {
    auto it = confined_.find(pid);
    return it == confined_.end() ? pid : it->second.programPid;
}

int Sandbox::ended(pid_t pid, int waitStatus, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    auto it = confined_.find(pid);
    if (it == confined_.end()) return waitStatus;
    Confined& c = it->second;
    int status = waitStatus;
    for (;;) {
        const launch::Report r = takeReport(c.report.get(), nullptr);
        if (r.kind == 0) break;
        if (r.kind != launch::ReportStatus) continue;
        status = r.value;
        if (outOfMemory && !launch::sanitizerBuild())
            *outOfMemory = endedOutOfMemory(status, r.peakResidentKb << 10, limits_.memoryBytes);
    }
    stopWatching(c);
    confined_.erase(it);
    return status;
}

std::string Sandbox::callName(uint32_t arch, int nr) {
    uint32_t token = arch;
    int number = nr;
    std::string suffix;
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
    char* name = seccomp_syscall_resolve_num_arch(token, number);
    std::string out = name ? name : "number " + std::to_string(nr);
    free(name);
    return out + suffix;
}

}  // namespace tarn
