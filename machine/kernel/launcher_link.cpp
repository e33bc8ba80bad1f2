/*
 * Keeps one program process ready ahead of demand, so that a start usually only has to hand over a
 * request and its descriptors. A one-byte ask goes to the launcher, its answer becomes made_, and
 * requestStart uses that process up and asks again. At most one ask is outstanding (asked_) and at
 * most one process is held (made_). The processes are waited for here, so each one given up is
 * both killed and reaped.
 */
#include "machine/kernel/launcher_link.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "machine/kernel/event_loop.h"
#include "machine/kernel/fd_passing.h"
#include "machine/kernel/sandbox_child.h"

namespace tarn {

using launch_child::awaitReadable;
using launch_child::ChildPlan;
using launch_child::cloneChild;

namespace {

// The launcher's own namespaces; each program gets a fresh PID namespace of
// its own from the launcher.
constexpr unsigned long kLauncherNamespaces =
    CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;
// A launcher that is not ready, or does not answer a request, within this
// long is ended (generous: the host may be loaded).
constexpr int kAnswerTimeoutMs = 20000;


}  // namespace

LauncherLink::~LauncherLink() { stop(); }

bool LauncherLink::start(const Setup& setup, std::string& why) {
    stop();
    UniqueFd control, theirControl;
    if (!UniqueFd::socketPair(SOCK_SEQPACKET, control, theirControl)) {
        why = std::string("socketpair: ") + strerror(errno);
        return false;
    }
    theirControl.raise();
    UniqueFd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    devnull.raise();  // clear of the descriptors the child sets up
    ChildPlan plan;
    plan.launcher = setup.path.c_str();
    std::string arg0 = setup.path;
    std::string mode = setup.namespaces ? launch::kModeNamespaces : launch::kModeFilter;
    std::string memory = std::to_string(setup.memoryBytes);
    plan.argv = {arg0.data(), mode.data(), memory.data(), nullptr};
    std::vector<std::string> environment = setup.environment;
    for (std::string& s : environment) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
    // Slots from 1 up first get /dev/null, then those in use are overwritten, so none of them is
    // left without a source.
    for (int fd = 1; fd <= launch::kServeLastFd; ++fd) plan.from[fd] = devnull.get();
    plan.from[2] = STDERR_FILENO;  // the launcher's own faults, as the kernel's
    plan.from[launch::kControlFd] = theirControl.get();
    plan.from[launch::kServeRootFd] = setup.rootFd;
    plan.from[launch::kServeAppsFd] = setup.appsFd;
    if (setup.namespaces) plan.mapToSelf();
    const pid_t pid = cloneChild(setup.namespaces ? kLauncherNamespaces : 0, plan);
    // Saved at once, because closing the descriptor on the next line may change errno.
    const int cloneError = errno;
    // While this process held a copy of the launcher's end, the launcher's death would not show as
    // a hang-up on control_.
    theirControl.reset();
    if (pid < 0) {
        why = std::string("clone: ") + strerror(cloneError);
        return false;
    }
    control_ = std::move(control);
    pid_ = pid;
    launch::Answer ready{};
    // On a timeout ready keeps its zeros; a short or failed read clears kind, so that a partial
    // answer is not taken for a whole one.
    if (awaitReadable(control_.get(), EventLoop::nowMs() + kAnswerTimeoutMs) &&
        recv(control_.get(), &ready, sizeof ready, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof ready))
        ready.kind = 0;
    if (ready.kind != launch::AnswerReady) {
        ready.text[sizeof ready.text - 1] = 0;
        why = ready.kind == launch::AnswerFailed ? std::string(ready.text) : "the launcher ended before it was ready";
        stop();
        return false;
    }
    ask();  // the first program's process, made while the boot goes on
    return true;
}

// A call while an ask is pending sends nothing and returns true. When the send fails, asked_ stays
// false and a later call tries again.
bool LauncherLink::ask() {
    if (asked_) return true;
    const char byte = 1;
    asked_ = send(control_.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    return asked_;
}

// With a deadline of 0 the socket is read once, and finding it empty returns false with why
// untouched. A full-sized answer clears asked_ even when it reports a failure, since the ask has
// then been answered.
bool LauncherLink::takeMade(uint64_t deadline, std::string& why) {
    if (!asked_) {
        why = "the launcher takes no requests";
        return false;
    }
    if (deadline != 0 && !awaitReadable(control_.get(), deadline)) {
        why = "the launcher did not answer";
        return false;
    }
    launch::Answer a{};
    iovec iov = {&a, sizeof a};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(control_.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0 && errno == EAGAIN && deadline == 0) return false;
    int fds[2] = {-1, -1};
    // The descriptors are put under ownership before the answer is checked, so the early returns
    // below close them. With one descriptor sent, 4 bytes are copied, fds becomes {fd, -1} and
    // toSupervisor stays empty.
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c != nullptr; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            memcpy(fds, CMSG_DATA(c), std::min(sizeof fds, static_cast<size_t>(c->cmsg_len - CMSG_LEN(0))));
    Made made;
    made.toProgram.reset(fds[0]);
    made.toSupervisor.reset(fds[1]);
    if (n != static_cast<ssize_t>(sizeof a)) {
        why = "the launcher ended";
        return false;
    }
    asked_ = false;
    a.text[sizeof a.text - 1] = 0;
    if (a.kind == launch::AnswerFailed) {
        why = std::string("the launcher: ") + a.text;
        return false;
    }
    made.pid = a.kind == launch::AnswerMade ? a.value : -1;
    if (made.pid <= 0 || !made.toProgram) {
        why = "the launcher's answer is malformed";
        return false;
    }
    made_ = std::move(made);
    return true;
}

// An empty Made passes through unchanged. The test of pid matters: kill with -1 would signal every
// process this one is allowed to signal.
void LauncherLink::discard(Made& made) {
    if (made.pid > 0) {
        kill(made.pid, SIGKILL);
        while (waitpid(made.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    made = Made{};
}

// There are two good outcomes. With kFilterAfterStart, programPid stays -1. Otherwise a listener
// and a value of 0 are both required, and the pid of the report's sender becomes programPid.
bool LauncherLink::takeFirstReport(Made& made, Started& started, uint64_t deadline) {
    if (!awaitReadable(made.toProgram.get(), deadline)) return false;
    pid_t sender = -1;
    const launch::Report r = launch_child::takeReport(made.toProgram.get(), &started.listener, false, &sender);
    if (r.kind != launch::ReportListener) return false;
    if (r.value == launch::kFilterAfterStart) return true;
    if (!started.listener || r.value != 0) return false;
    started.programPid = sender;
    return true;
}

// The process made ahead may have died while it waited, so a first failure discards it and a
// second round tries another. If that one fails too, the start is given up.
bool LauncherLink::requestStart(const launch::StartRequest& request, const int (&fds)[launch::kRequestFds],
                                Started& started, std::string& why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (made_.pid < 0) {
            // The order counts: no ask without a launcher, and no wait without an ask. On failure
            // a running launcher is stopped, so a late answer cannot be mistaken for the answer to
            // a later ask.
            if (!running() || !ask() || !takeMade(EventLoop::nowMs() + kAnswerTimeoutMs, why)) {
                if (why.empty()) why = "the launcher is not running";
                if (running()) stop();
                return false;
            }
        }
        // Moved out before use, which leaves made_ free for the next answer and keeps a failed
        // process from being offered twice.
        Made made = std::move(made_);
        made_ = Made{};
        started = Started{};
        // The program first: its start is what the kernel waits for.
        const char byte = 0;
        // The steps stop at the first failure. Descriptor 1 is at index 0 of fds, hence kReportFd
        // - 1; the supervisor, where there is one, gets only that descriptor.
        const bool given =
            takeFirstReport(made, started, EventLoop::nowMs() + kAnswerTimeoutMs) &&
            sendWithFds(made.toProgram.get(), &request, sizeof request, fds, launch::kRequestFds) &&
            (!made.toSupervisor || sendWithFds(made.toSupervisor.get(), &byte, 1, &fds[launch::kReportFd - 1], 1));
        if (running()) ask();  // the next one, made while this program starts
        if (given) {
            started.pid = made.pid;
            return true;
        }
        discard(made);  // it ended while it waited
    }
    why = "the launcher's processes end before their start";
    return false;
}

pid_t LauncherLink::reapMade(int& status) {
    // The answer to an ask may still wait on the socket, its process ended.
    std::string ignored;
    if (made_.pid < 0 && asked_ && running()) takeMade(0, ignored);
    // WNOHANG gives 0 while the process still runs, which counts as nothing to reap.
    if (made_.pid <= 0 || waitpid(made_.pid, &status, WNOHANG) != made_.pid) return -1;
    const pid_t pid = made_.pid;
    // Forgotten as soon as it is reaped, because the host may give the same pid to an unrelated
    // process.
    made_ = Made{};
    if (running()) ask();
    return pid;
}

// The launcher is reaped first, so it can send nothing more; only then is a last queued answer
// taken, before control_ closes. Without a running launcher the result is 0, so start can call
// this unconditionally.
int LauncherLink::stop() {
    discard(made_);
    if (pid_ <= 0) return 0;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // What it made and sent before it ended goes with it.
    std::string ignored;
    if (asked_ && takeMade(0, ignored)) discard(made_);
    control_.reset();
    asked_ = false;
    lastEnd_ = {pid_, status};
    pid_ = -1;
    return status;
}

}  // namespace tarn
