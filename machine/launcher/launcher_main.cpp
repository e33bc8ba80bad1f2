// tarn-launch: the machine's one launcher, which makes the process of every
// program the kernel runs confined. The kernel starts it once at boot (in
// new user, mount, network, IPC, UTS and cgroup namespaces, as root of the
// new user namespace, unless the host refuses them) with the descriptors of
// launch_protocol.h. It builds the programs' read-only file view once and
// pivots into it, makes the filters once, and then, each time the kernel
// asks, makes the next program's process ahead of its start:
//   - a supervisor, cloned as the kernel's own child (CLONE_PARENT) so that
//     the kernel learns its end and wait status as of any child, in a fresh
//     PID namespace whose first process it is, so that the program sees no
//     other program and nothing of the host;
//   - the program, forked by the supervisor (the PID namespace's first
//     process is treated specially: it ignores signals it sends itself).
// Both wait on sockets that go to the kernel. The kernel starts a program by
// sending its request and descriptors to the program, and the report socket
// to the supervisor, which then waits for the program and reports its wait
// status. The program drops every capability, sets the descriptor, core and
// data limits, loads the system-call filter and hands its notification
// descriptor to the kernel while it waits (where the host allows the
// filter notifications), and at its start runs the program file.
// With the filter alone (the "filter" mode) there are no namespaces and no
// supervisor: the clone is the program, and makes its filter itself.
// A program's process is first in the host's choice of what to end when
// memory runs out. (Once the program file runs, the kernel puts it at the
// programs' low CPU priority.)
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "machine/kernel/fd_passing.h"
#include "machine/kernel/program_limits.h"
#include "machine/launcher/launch_protocol.h"
#include "machine/launcher/program_process.h"
#include "machine/launcher/program_root.h"


extern char** environ;

namespace {

using namespace tarn::launch;

void sendAnswer(uint32_t kind, int32_t value, const std::string& text) {
    Answer a{};
    a.kind = kind;
    a.value = value;
    strncpy(a.text, text.c_str(), sizeof a.text - 1);
    while (send(kControlHighFd, &a, sizeof a, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// What a start request carries; the descriptors are the launcher's until it
// has cloned (or failed to).
struct Start {
    StartRequest request{};
    int fds[kRequestFds] = {};
    int count = 0;

    ~Start() {
        for (int i = 0; i < count; ++i) close(fds[i]);
    }
};

// The next request on fd; false when its sender has gone (or sent nothing
// usable: then failed says why).
bool takeRequest(int fd, Start& start, std::string& failed) {
    bool truncated = false;
    const ssize_t n = tarn::receiveWithFds(fd, &start.request, sizeof start.request, start.fds, kRequestFds,
                                           start.count, truncated, MSG_CMSG_CLOEXEC);
    if (n <= 0) return false;
    start.request.argv0[sizeof start.request.argv0 - 1] = 0;
    if (n != static_cast<ssize_t>(sizeof start.request) || truncated || start.count != kRequestFds)
        failed = "a malformed start request";
    return true;
}


// In the program: the start's descriptors go to 1..kLastFd (first moved
// clear of that range, where some of them may have come); from is closed.
void placeStartDescriptors(const Start& start, int from) {
    int high[kRequestFds];
    for (int i = 0; i < kRequestFds; ++i) high[i] = fcntl(start.fds[i], F_DUPFD_CLOEXEC, kLastFd + 1);
    close(from);
    for (int i = 0; i < kRequestFds; ++i) {
        if (high[i] < 0 || dup2(high[i], i + 1) != i + 1) failStart("placing the program's descriptors", errno);
        close(high[i]);
    }
}

// The supervisor's own /proc of its PID namespace (the sanitizer runtime
// reads /proc/self/maps), over the launcher's, in a mount namespace of its own.
void mountOwnProc() {
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY, nullptr) != 0) _exit(127);
}

// Ended with the kernel, its parent; first to be ended when the host runs
// out of memory. Its own process group, so the terminal's signals do not
// reach it, but the kernel's session: the host's scheduler gives every
// session its own share of the CPU (autogroups), so a session per program
// would make the programs' lower priority count for nothing.
void detachFromLauncher() {
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    setpgid(0, 0);
    tarn::setOwnOomScore(tarn::kProgramOomScore);
}

// A program's process made ahead of its start, waiting for it: the program
// on toProgram (the request and its descriptors) and, with namespaces, its
// supervisor on toSupervisor (the report socket).
struct Warm {
    pid_t pid = -1;  // the kernel's child: the supervisor, or the program itself
    int toProgram = -1;
    int toSupervisor = -1;
};

// Where the waiting ones find their socket.
constexpr int kWaitFd = 3;
constexpr int kProgramWaitFd = 4;

// The programs' data limit, from the command line.
uint64_t gMemoryBytes = 0;

[[noreturn]] void programWaits() {
    // What needs nothing of the start is done ahead (a failure here is met
    // again, and reported, at the start).
    dropCapabilitiesAhead();
    if (canFilterAhead()) startFilteredAhead(kWaitFd, gMemoryBytes);
    Report late{};
    late.kind = ReportListener;
    late.value = kFilterAfterStart;
    if (send(kWaitFd, &late, sizeof late, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof late)) _exit(0);
    Start start;
    std::string failed;
    if (!takeRequest(kWaitFd, start, failed) || !failed.empty()) _exit(127);
    placeStartDescriptors(start, kWaitFd);
    becomeProgram(start.request.argv0, start.request.memoryBytes);
}

[[noreturn]] void supervisorWaits(pid_t program) {
    int report = -1;
    char byte;
    iovec iov = {&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(kWaitFd, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
    if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
        memcpy(&report, CMSG_DATA(c), sizeof report);
    // Not used after all (the kernel let it go): the program goes with this
    // process, the first of its PID namespace.
    if (report < 0) _exit(0);
    if (dup2(report, kReportFd) != kReportFd) _exit(127);
    superviseProgram(program);
}

// In a waiting clone: the given sockets at kWaitFd (and kProgramWaitFd),
// nothing else of the launcher's.
void keepOnly(int wait, int programWait) {
    const int a = fcntl(wait, F_DUPFD_CLOEXEC, kProgramWaitFd + 1);
    const int b = programWait < 0 ? -1 : fcntl(programWait, F_DUPFD_CLOEXEC, kProgramWaitFd + 1);
    if (dup2(a, kWaitFd) != kWaitFd || (b >= 0 && dup2(b, kProgramWaitFd) != kProgramWaitFd)) _exit(127);
    syscall(SYS_close_range, b >= 0 ? kProgramWaitFd + 1 : kWaitFd + 1, ~0u, 0);
}

// Clones the kernel's next child: with namespaces a supervisor in a fresh
// PID namespace and its program, else the program alone; false on failure.
bool makeWarm(bool namespaces, Warm& warm) {
    int program[2], supervisor[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, program) != 0) return false;
    if (namespaces && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, supervisor) != 0) {
        close(program[0]);
        close(program[1]);
        return false;
    }
    // The kernel learns the program's host pid from its first report here.
    const int on = 1;
    setsockopt(program[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    const unsigned long flags =
        CLONE_PARENT | (namespaces ? CLONE_NEWPID | (sanitizerBuild() ? CLONE_NEWNS : 0) : 0);
    // The clone's exit signal is the launcher's own (SIGCHLD), to the kernel.
    const long pid = syscall(SYS_clone, flags, nullptr, nullptr, nullptr, 0);
    if (pid == 0) {
        detachFromLauncher();
        if (!namespaces) {
            keepOnly(program[1], -1);
            programWaits();
        }
        if (sanitizerBuild()) mountOwnProc();
        keepOnly(supervisor[1], program[1]);
        const pid_t child = fork();
        if (child < 0) _exit(127);
        if (child == 0) {
            if (dup2(kProgramWaitFd, kWaitFd) != kWaitFd) _exit(127);
            close(kProgramWaitFd);
            programWaits();
        }
        close(kProgramWaitFd);
        supervisorWaits(child);
    }
    close(program[1]);
    if (supervisor[1] >= 0) close(supervisor[1]);
    if (pid < 0) {
        close(program[0]);
        if (supervisor[0] >= 0) close(supervisor[0]);
        return false;
    }
    warm.pid = static_cast<pid_t>(pid);
    warm.toProgram = program[0];
    warm.toSupervisor = supervisor[0];
    return true;
}

// Makes the kernel's next child each time the kernel asks, until it closes
// the control socket; the waiting sockets go to the kernel.
[[noreturn]] void serve(bool namespaces) {
    for (;;) {
        char ask;
        ssize_t n;
        while ((n = recv(kControlHighFd, &ask, 1, 0)) < 0 && errno == EINTR) {
        }
        if (n <= 0) _exit(0);
        Warm warm;
        if (!makeWarm(namespaces, warm)) {
            sendAnswer(AnswerFailed, errno, std::string("clone: ") + strerror(errno));
            continue;
        }
        Answer a{};
        a.kind = AnswerMade;
        a.value = warm.pid;
        const int fds[2] = {warm.toProgram, warm.toSupervisor};
        if (!tarn::sendWithFds(kControlHighFd, &a, sizeof a, fds, warm.toSupervisor >= 0 ? 2 : 1)) _exit(0);
        close(warm.toProgram);
        if (warm.toSupervisor >= 0) close(warm.toSupervisor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != kLauncherArgs) {
        fprintf(stderr, "tarn-launch: started by tarn-machine only\n");
        return 2;
    }
    const std::string mode = argv[1];
    gMemoryBytes = strtoull(argv[2], nullptr, 10);
    if (dup3(kControlFd, kControlHighFd, O_CLOEXEC) != kControlHighFd) return 2;
    for (int fd = 3; fd < kServeRootFd; ++fd) close(fd);
    const bool namespaces = mode == kModeNamespaces;
    std::string error;
    if (!namespaces && mode != kModeFilter) error = "unknown mode " + mode;
    if (namespaces && enterProgramRoot(kServeRootFd, kServeAppsFd, sanitizerBuild(), error)) {
        static const char kHostname[] = "tarn";
        if (sethostname(kHostname, sizeof kHostname - 1) != 0) error = std::string("hostname: ") + strerror(errno);
    }
    close(kServeRootFd);
    close(kServeAppsFd);
    if (!error.empty()) {
        sendAnswer(AnswerFailed, 0, error);
        return 1;
    }
    if (namespaces) {
        // A filter that cannot be made now is made by each program itself.
        std::string ignored;
        madeFilters().made = madeFilters().filters.compile(kProgramPid, ignored);
        madeFilters().notifications = madeFilters().made && madeFilters().filters.notificationsWork();
    }
    // No program may look into this process (nor its /proc entry).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    sendAnswer(AnswerReady, 0, "");
    serve(namespaces);
}
