// Programs' lives in the kernel: starting one, its output pipes, its end
// and the reaping of its host process.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/kernel/kernel.h"
#include "machine/kernel/program_limits.h"

namespace tarn {

namespace {

std::string signalText(int sig) {
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
}

}  // namespace

int Kernel::spawn(const std::string& path, int flag, uint32_t parent, uint32_t* thread) {
    (void)flag;  // applications and replacement shells start the same way here
    if (shuttingDown_ || !loader_) return LoadCannotStart;
    if (processes_.live() >= static_cast<size_t>(options_.maxPrograms)) return LoadTooManyPrograms;
    // The monitor's own starts (the operator's, and the boot) are not counted.
    if (parent != monitorThread_ && processes_.liveChildren(parent) >= static_cast<size_t>(options_.limits.maxChildren))
        return LoadTooManyPrograms;
    ResolvedProgram program;
    const int r = loader_->resolve(path, program);
    if (r != LoadStarted) return r;
    program.file.raise();

    // The child's ends go to 10 or above, clear of the descriptors it sets up.
    UniqueFd socket, theirSocket, outRead, outWrite, errRead, errWrite;
    if (!program.file || !UniqueFd::socketPair(SOCK_SEQPACKET, socket, theirSocket) ||
        !UniqueFd::pipe(outRead, outWrite) || !UniqueFd::pipe(errRead, errWrite))
        return LoadCannotStart;
    theirSocket.raise();
    outWrite.raise();
    errWrite.raise();

    std::string why;
    int result = LoadCannotStart;
    // Programs started before the boot has finished are the boot servers.
    const pid_t pid = sandbox_->start(
        {path, program.file.get(), outWrite.get(), errWrite.get(), theirSocket.get(), !bootFinished_}, result, why);
    if (pid < 0) {
        if (!why.empty()) kernelLogLine("cannot start " + path + ": " + why);
        return result;
    }

    Process& p = processes_.add();
    p.parent = parent;
    p.name = program.name;
    p.path = path;
    p.pid = pid;
    // Its start is the first thing a program handles: the machine has not
    // settled (sync) until it first waits in receive, or ends.
    p.tookMessage = true;
    p.socket = std::move(socket);
    p.stdoutPipe = std::move(outRead);
    p.stderrPipe = std::move(errRead);
    watchProcess(p);
    if (parent == monitorThread_ && parent != THREAD_NONE && !bootFinished_) noteBootServer(path, p.thread);
    if (thread) *thread = p.thread;
    trace_.programStarted(p.thread, parent, p.name);
    notifyProcesses();
    return LoadStarted;
}

void Kernel::watchProcess(Process& p) {
    p.socket.setNonBlocking();
    p.stdoutPipe.setNonBlocking();
    p.stderrPipe.setNonBlocking();
    const uint32_t tid = p.thread;
    loop_.watch(p.socket.get(), EPOLLIN, [this, tid](uint32_t ev) {
        if (Process* q = find(tid)) onSocket(*q, ev);
    });
    loop_.watch(p.stdoutPipe.get(), EPOLLIN, [this, tid](uint32_t) {
        if (Process* q = find(tid)) onPipe(*q, false);
    });
    loop_.watch(p.stderrPipe.get(), EPOLLIN, [this, tid](uint32_t) {
        if (Process* q = find(tid)) onPipe(*q, true);
    });
}

void Kernel::closeWatched(UniqueFd& fd) {
    if (!fd) return;
    loop_.unwatch(fd.get());
    fd.reset();
}

void Kernel::onPipe(Process& p, bool stderrPipe) {
    UniqueFd& fd = stderrPipe ? p.stderrPipe : p.stdoutPipe;
    LineSplitter& lines = stderrPipe ? p.stderrLines : p.stdoutLines;
    auto emit = [this, &p](const std::string& text) { consoleFromProgram(p, text); };
    char buffer[4096];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        lines.feed(buffer, static_cast<size_t>(n), emit);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    lines.flush(emit);
    closeWatched(fd);
    forgetEndedPrograms();  // p may be gone from here on
}

void Kernel::endProcess(Process& p, const std::string& reason) {
    if (p.ended) return;
    p.ended = true;
    if (!reason.empty()) p.endReason = reason;
    // A program the kernel no longer serves does not run on. (One that is
    // exiting keeps its own exit status: the kill comes too late to change it.)
    if (p.pid > 0 && !p.reaped && !p.exiting) kill(p.pid, SIGKILL);
    closeWatched(p.socket);
    p.out.clear();
    closeChannel(p);
    p.mailbox.clear();
    p.tookMessage = false;
    if (p.waitTimer) loop_.cancelTimer(p.waitTimer);
    p.waitTimer = 0;
    p.presentPending = false;
    presentClock_.forget(p.thread);
    irqLines_.ownerEnded(p.thread);  // a pending interrupt waits for the next owner
    windows_.destroyOwnedBy(p.thread);
    regions_.ownerEnded(p.thread);
    if (p.thread == monitorThread_ && !bootFinished_) {
        kernelLine("MONITOR.BIN ended during boot");
        bootFinished_ = true;
        if (bootCallback_) bootCallback_();
    }
    notifyProcesses();
}

void Kernel::badSystemCall(pid_t pid, const std::string& call) {
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid != pid || p.reaped) continue;
        const std::string line = p.label() + " ended: bad system call " + call;
        kernelLogLine(line);
        kernelLine(line);
        endProcess(p, "bad system call " + call);
        return;
    }
}

void Kernel::onSignal() {
    signalfd_siginfo info;
    bool child = false;
    while (read(signalFd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
            child = true;
        } else {
            shutdown();
            loop_.stop();
        }
    }
    if (child) reapChildren();
}

void Kernel::reapChildren() {
    sandbox_->childrenEnded();
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid <= 0 || p.reaped) continue;
        int status = 0;
        if (waitpid(p.pid, &status, WNOHANG) != p.pid) continue;
        bool outOfMemory = false;
        status = sandbox_->ended(p.pid, status, &outOfMemory);
        p.reaped = true;
        if (!p.endReason.empty()) {
            p.exitStatus = p.endReason;
        } else if (outOfMemory || (p.reportedOutOfMemory && endedAsReportedOutOfMemory(status))) {
            p.exitStatus = "out of memory";
            kernelLogLine(p.label() + " ended: out of memory");
            kernelLine(p.label() + " ended: out of memory");
        } else if (WIFEXITED(status)) {
            p.exitStatus = std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && p.closedConnection) {
            p.exitStatus = "ended by the kernel (closed its kernel connection)";
        } else if (WIFSIGNALED(status)) {
            p.exitStatus = signalText(WTERMSIG(status));
            kernelLine(p.label() + " ended by " + p.exitStatus);
        }
        if (!p.ended) endProcess(p, "");
        trace_.programEnded(p.thread, p.exitStatus);
        bootServerEnded(p);
        notifyProcesses();
    }
    forgetEndedPrograms();
}

pid_t Kernel::hostPid(uint32_t thread) const {
    const Process* p = find(thread);
    return p ? sandbox_->programPid(p->pid) : -1;
}

bool Kernel::killThread(uint32_t thread) {
    Process* p = find(thread);
    if (!alive(p)) return false;
    endProcess(*p, "killed");
    return true;
}

}  // namespace tarn
