/*
 * Turns a cloned child into the launcher and provides the waits that follow a program through its
 * start. The child works only from its plan: id maps, signals, descriptors, then exec, with a
 * failed exec told over the control socket. Deadlines are absolute times on the event loop's
 * clock, so a caller can spend one time budget across several waits.
 */
#include "machine/kernel/sandbox_child.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "machine/kernel/event_loop.h"

namespace tarn {
namespace launch_child {

namespace {

void writeProcFile(const char* path, const char* text) {
    const UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
    if (!fd) return;  // the launcher finds out: it cannot mount
    const ssize_t ignored = write(fd.get(), text, strlen(text));
    (void)ignored;
}

[[noreturn]] void runChild(const ChildPlan& plan) {
    if (plan.mapIds) {
        // Without privilege in the parent namespace, the kernel accepts a gid_map only after
        // setgroups is denied, so this write comes first.
        writeProcFile("/proc/self/setgroups", "deny");
        writeProcFile("/proc/self/uid_map", plan.uidMap);
        writeProcFile("/proc/self/gid_map", plan.gidMap);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Its own process group, so the terminal's signals do not reach it, but
    // the kernel's session: the host's scheduler gives every session its own
    // share of the CPU (autogroups), so a session per program would give 500
    // spinning programs 500 shares against the kernel's one and make their
    // lower priority count for nothing. The confined root has no terminal to
    // open and the filter allows no terminal call but a query.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would stay ignored across the exec; SIGKILL and SIGSTOP cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // Close-on-exec, so that only its copy on standard input reaches the launcher.
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A dup2 onto the same number does nothing and would leave close-on-exec set, so that case
    // clears the flag instead.
    if (devnull == launch::kStdinFd)
        fcntl(devnull, F_SETFD, 0);
    else
        dup2(devnull, launch::kStdinFd);
    // The sources must lie above the target range: with from[2] == 1, the first dup2 would
    // overwrite descriptor 1 before it is copied to 2.
    for (int fd = 1; fd <= launch::kServeLastFd; ++fd) dup2(plan.from[fd], fd);
    execve(plan.launcher, plan.argv.data(), plan.envp.data());
    launch::Answer a{};
    a.kind = launch::AnswerFailed;
    a.value = errno;
    snprintf(a.text, sizeof a.text, "running the launcher: %s", strerror(a.value));
    send(launch::kControlFd, &a, sizeof a, MSG_NOSIGNAL);
    // Skips the exit handlers and stdio buffers copied from the kernel process.
    _exit(127);
}

}  // namespace

pid_t cloneChild(unsigned long flags, const ChildPlan& plan) {
    // With a null stack the child runs on its own copy of the caller's, as after fork, so flags
    // must not include CLONE_VM.
    const long pid = syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (pid == 0) runChild(plan);
    return static_cast<pid_t>(pid);
}

bool awaitReadable(int fd, uint64_t deadline) {
    for (;;) {
        const uint64_t now = EventLoop::nowMs();
        if (now >= deadline) return false;
        pollfd p = {fd, POLLIN, 0};
        // The time left is worked out anew each round: with deadline 1500 and now 1200 it polls
        // 300 ms, and a signal at 1300 leaves 200.
        const int n = poll(&p, 1, static_cast<int>(deadline - now));
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) return true;
    }
}

bool allowProgramExec(int listener, pid_t programPid, int execFd, uint64_t deadline) {
    if (!awaitReadable(listener, deadline)) return false;
    seccomp_notif n;
    // The kernel refuses the receive unless the structure is zeroed.
    memset(&n, 0, sizeof n);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &n) != 0) return false;
    const bool launcherExec = n.data.arch == AUDIT_ARCH_X86_64 && n.data.nr == __NR_execveat &&
                              static_cast<pid_t>(n.pid) == programPid &&
                              n.data.args[0] == static_cast<uint64_t>(execFd) &&
                              n.data.args[4] == static_cast<uint64_t>(AT_EMPTY_PATH);
    seccomp_notif_resp answer;
    memset(&answer, 0, sizeof answer);
    answer.id = n.id;
    if (launcherExec)
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    else
        answer.error = -EPERM;
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0 && launcherExec;
}

// Bytes are read and dropped; end of file, or a hard read error, ends the wait with true.
bool awaitStart(int pipeFd, uint64_t deadline) {
    while (awaitReadable(pipeFd, deadline)) {
        char byte;
        const ssize_t got = read(pipeFd, &byte, 1);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
    return false;
}

launch::Report takeReport(int fd, UniqueFd* passedFd, bool peek, pid_t* sender) {
    launch::Report r{};
    iovec iov = {&r, sizeof r};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(ucred))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC | (peek ? MSG_PEEK : 0));
    if (n != static_cast<ssize_t>(sizeof r)) {
        r.kind = 0;
        if (n < 0) return r;
    }
    // A report of the wrong size is still walked, since descriptors it carried are already open
    // here and must be closed.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && sender) {
            ucred cred;
            memcpy(&cred, CMSG_DATA(c), sizeof cred);
            *sender = cred.pid;
        }
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int got;
        memcpy(&got, CMSG_DATA(c), sizeof got);
        UniqueFd received(got);
        if (passedFd && !*passedFd && r.kind == launch::ReportListener) *passedFd = std::move(received);
    }
    r.text[sizeof r.text - 1] = 0;
    return r;
}

// pid must be a real child: with -1, cloneChild's failure value, kill would signal every process
// it may reach.
void endChild(pid_t pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace launch_child
}  // namespace tarn
