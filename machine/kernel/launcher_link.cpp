#include "machine/kernel/launcher_link.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/kernel/event_loop.h"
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

void reap(pid_t pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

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
    plan.argv = {arg0.data(), mode.data(), nullptr};
    std::vector<std::string> environment = setup.environment;
    for (std::string& s : environment) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
    for (int fd = 1; fd <= launch::kServeLastFd; ++fd) plan.from[fd] = devnull.get();
    plan.from[2] = STDERR_FILENO;  // the launcher's own faults, as the kernel's
    plan.from[launch::kControlFd] = theirControl.get();
    plan.from[launch::kServeRootFd] = setup.rootFd;
    plan.from[launch::kServeAppsFd] = setup.appsFd;
    if (setup.namespaces) plan.mapToSelf();
    const pid_t pid = cloneChild(setup.namespaces ? kLauncherNamespaces : 0, plan);
    const int cloneError = errno;
    theirControl.reset();
    if (pid < 0) {
        why = std::string("clone: ") + strerror(cloneError);
        return false;
    }
    control_ = std::move(control);
    pid_ = pid;
    const launch::Answer ready = nextAnswer(EventLoop::nowMs() + kAnswerTimeoutMs);
    if (ready.kind != launch::AnswerReady) {
        why = ready.kind == launch::AnswerFailed ? std::string(ready.text) : "the launcher ended before it was ready";
        stop();
        return false;
    }
    return true;
}

pid_t LauncherLink::requestStart(const launch::StartRequest& request, const int (&fds)[launch::kRequestFds],
                                 std::string& why) {
    if (!running()) {
        why = "the launcher is not running";
        return -1;
    }
    iovec iov = {const_cast<launch::StartRequest*>(&request), sizeof request};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)];
    memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    memcpy(CMSG_DATA(c), fds, sizeof fds);
    takeNotes();
    ssize_t sent;
    while ((sent = sendmsg(control_.get(), &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent != static_cast<ssize_t>(sizeof request)) {
        why = std::string("the launcher takes no requests: ") + strerror(errno);
        stop();
        return -1;
    }
    const launch::Answer a = nextAnswer(EventLoop::nowMs() + kAnswerTimeoutMs);
    if (a.kind == launch::AnswerStarted && a.value > 0) {
        if (a.value == warmPid_) warmPid_ = -1;  // the kernel's program from now on
        return a.value;
    }
    if (a.kind == launch::AnswerFailed) {
        why = std::string("the launcher: ") + a.text;
        return -1;
    }
    why = "the launcher did not answer";
    stop();
    return -1;
}

int LauncherLink::stop() {
    if (pid_ <= 0) return 0;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // What it made ahead and said so before it ended goes with it.
    takeNotes();
    control_.reset();
    if (warmPid_ > 0) reap(warmPid_);
    warmPid_ = -1;
    pid_ = -1;
    return status;
}

bool LauncherLink::note(const launch::Answer& a) {
    if (a.kind == launch::AnswerWarm && a.value > 0) {
        if (warmPid_ > 0) reap(warmPid_);
        warmPid_ = a.value;
        return true;
    }
    if (a.kind == launch::AnswerWarmEnded && a.value > 0) {
        reap(a.value);
        if (a.value == warmPid_) warmPid_ = -1;
        return true;
    }
    return false;
}

void LauncherLink::takeNotes() {
    for (;;) {
        launch::Answer a{};
        const ssize_t n = recv(control_.get(), &a, sizeof a, MSG_DONTWAIT);
        if (n != static_cast<ssize_t>(sizeof a) || !note(a)) return;
    }
}

launch::Answer LauncherLink::nextAnswer(uint64_t deadline) {
    for (;;) {
        launch::Answer a{};
        if (!awaitReadable(control_.get(), deadline)) return a;
        ssize_t n;
        while ((n = recv(control_.get(), &a, sizeof a, MSG_DONTWAIT)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof a)) return launch::Answer{};
        a.text[sizeof a.text - 1] = 0;
        if (!note(a)) return a;
    }
}

}  // namespace tarn
