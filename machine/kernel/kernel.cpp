#include "machine/kernel/kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/futex.h>

#include <algorithm>

#include "machine/kernel/compositor.h"
#include "machine/kernel/fd_passing.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

namespace {

constexpr size_t kMaxQueuedAnswers = 16;
constexpr uint32_t kMaxRegionSize = 64u << 20;
constexpr size_t kMaxRegionsPerOwner = 256;
constexpr int kOrphanRegionGraceMs = 30000;
// How long a program whose socket closed as it exits has to be reaped before
// it is killed.
constexpr int kExitGraceMs = 2000;
constexpr size_t kMaxNameLength = 256;

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// A copy of fd at 10 or above, so the child's dup2 onto 0..3 cannot clash.
int highFd(int fd) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// Whether a host process is on its way out (the kernel's PF_EXITING flag,
// or already a zombie); true when that cannot be told.
bool exiting(pid_t pid) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (f == nullptr) return true;
    char text[512];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const char* close = strrchr(text, ')');
    char state = 0;
    unsigned long flags = 0;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    if (close == nullptr || sscanf(close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return true;
    constexpr unsigned long kExitingFlag = 0x4;
    return state == 'Z' || state == 'X' || (flags & kExitingFlag) != 0;
}

std::string signalText(int sig) {
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
}

}  // namespace

Kernel::Kernel(const MachineOptions& options, EventLoop& loop)
    : options_(options),
      loop_(loop),
      keyboard_(*this),
      windows_([this](uint32_t owner, uint32_t code, uint32_t a1, uint32_t a2, uint32_t a3) {
                   MessageInfo m{};
                   m.code = code;
                   m.arg1 = a1;
                   m.arg2 = a2;
                   m.arg3 = a3;
                   deliver(owner, m, kKernelThread);
               },
               [this] { notifyWindows(); }),
      screenClock_(loop, [this] { screenRefresh(); }) {
    ports_.push_back(&keyboard_);
    ports_.push_back(&pci_);
    keyboard_.setLog([this](const std::string& text) { kernelLine(text); });
}

Kernel::~Kernel() {
    shutdown();
    if (signalFd_ >= 0) {
        loop_.unwatch(signalFd_);
        close(signalFd_);
    }
}

bool Kernel::boot(std::string& error) {
    loader_ = std::make_unique<ProgramLoader>(options_.root, options_.apps);
    if (!loader_->valid()) {
        error = "cannot open the root folder " + options_.root +
                (options_.apps.empty() ? "" : " or the programs folder " + options_.apps);
        return false;
    }
    sandbox_ = std::make_unique<Sandbox>(loop_, [this](pid_t pid, const std::string& call) { badSystemCall(pid, call); });
    std::string confinement;
    if (!sandbox_->prepare(options_.root, options_.apps, options_.sandbox, confinement, error)) return false;
    kernelLogLine(confinement);
    const size_t fbBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight * bytesPerPixel(options_.bpp);
    framebuffer_ = std::make_unique<SharedRegion>("tarn-framebuffer", fbBytes);
    if (!framebuffer_->valid()) {
        error = "cannot make the framebuffer";
        return false;
    }
    if (options_.defaultPci) pci_.addDefaultBoard();
    for (const std::string& spec : options_.pciDevices) {
        std::string why;
        if (!pci_.addDevice(spec, why)) {
            error = "--pci-device " + spec + ": " + why;
            return false;
        }
    }
    if (options_.pciFromHost) {
        std::string why;
        if (!pci_.loadFromHost(why)) {
            error = "--pci-from-host: " + why;
            return false;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        error = "cannot watch signals";
        return false;
    }
    loop_.watch(signalFd_, EPOLLIN, [this](uint32_t) { onSignal(); });
    loop_.setBusyPoll([this] { return pollChannels(); }, [this](bool asleep) { setChannelsAsleep(asleep); });

    startBootPrograms();
    return true;
}

void Kernel::shutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid > 0 && !p.reaped) kill(p.pid, SIGKILL);
    }
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid > 0 && !p.reaped) {
            waitpid(p.pid, nullptr, 0);
            p.reaped = true;
        }
        if (p.socket >= 0) {
            loop_.unwatch(p.socket);
            close(p.socket);
            p.socket = -1;
        }
        closePipe(p, p.stdoutPipe);
        closePipe(p, p.stderrPipe);
        p.ended = true;
    }
}

void Kernel::kernelLine(const std::string& text) {
    const ConsoleLine& line = console_.add(kKernelThread, "kernel", text);
    for (KernelObserver* o : observers_) o->consoleLineAdded(line);
}

void Kernel::kernelLogLine(const std::string& text) {
    klog_.add(text);
    for (KernelObserver* o : observers_) o->kernelLogLineAdded(text);
}

// ---- processes ----

int Kernel::spawn(const std::string& path, int flag, uint32_t parent, uint32_t* thread) {
    (void)flag;  // applications and replacement shells start the same way here
    if (shuttingDown_ || !loader_) return LoadCannotStart;
    if (livePrograms() >= static_cast<size_t>(options_.maxPrograms)) return LoadTooManyPrograms;
    ResolvedProgram program;
    const int r = loader_->resolve(path, program);
    if (r != LoadStarted) return r;
    program.fd = highFd(program.fd);

    int sv[2], outPipe[2], errPipe[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        close(program.fd);
        return LoadCannotStart;
    }
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(program.fd);
        close(sv[0]);
        close(sv[1]);
        return LoadCannotStart;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(program.fd);
        close(sv[0]);
        close(sv[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        return LoadCannotStart;
    }
    sv[1] = highFd(sv[1]);
    outPipe[1] = highFd(outPipe[1]);
    errPipe[1] = highFd(errPipe[1]);

    std::string why;
    int result = LoadCannotStart;
    const pid_t pid = sandbox_->start({path, program.fd, outPipe[1], errPipe[1], sv[1]}, result, why);
    close(program.fd);
    close(sv[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        if (!why.empty()) kernelLogLine("cannot start " + path + ": " + why);
        close(sv[0]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    auto owned = std::make_unique<Process>();
    Process& p = *owned;
    p.thread = nextThread_++;
    if (nextThread_ == THREAD_NONE) nextThread_ = 1;  // never reached in practice
    p.parent = parent;
    p.name = program.name;
    p.path = path;
    p.pid = pid;
    // Its start is the first thing a program handles: the machine has not
    // settled (sync) until it first waits in receive, or ends.
    p.tookMessage = true;
    p.socket = sv[0];
    p.stdoutPipe = outPipe[0];
    p.stderrPipe = errPipe[0];
    fcntl(p.socket, F_SETFL, O_NONBLOCK);
    fcntl(p.stdoutPipe, F_SETFL, O_NONBLOCK);
    fcntl(p.stderrPipe, F_SETFL, O_NONBLOCK);
    const uint32_t tid = p.thread;
    processes_[tid] = std::move(owned);
    loop_.watch(p.socket, EPOLLIN, [this, tid](uint32_t ev) {
        if (Process* q = find(tid)) onSocket(*q, ev);
    });
    const int outFd = p.stdoutPipe, errFd = p.stderrPipe;
    loop_.watch(outFd, EPOLLIN, [this, tid, outFd](uint32_t ev) {
        if (Process* q = find(tid)) onPipe(*q, outFd, ev);
    });
    loop_.watch(errFd, EPOLLIN, [this, tid, errFd](uint32_t ev) {
        if (Process* q = find(tid)) onPipe(*q, errFd, ev);
    });
    if (thread) *thread = tid;
    notifyProcesses();
    return LoadStarted;
}

Kernel::Process* Kernel::find(uint32_t thread) {
    auto it = processes_.find(thread);
    return it == processes_.end() ? nullptr : it->second.get();
}

const Kernel::Process* Kernel::find(uint32_t thread) const {
    auto it = processes_.find(thread);
    return it == processes_.end() ? nullptr : it->second.get();
}

void Kernel::closePipe(Process&, int& fd) {
    if (fd < 0) return;
    loop_.unwatch(fd);
    close(fd);
    fd = -1;
}

void Kernel::consoleFromProgram(Process& p, const std::string& text) {
    const ConsoleLine& line = console_.add(p.thread, p.name, text);
    for (KernelObserver* o : observers_) o->consoleLineAdded(line);
}

void Kernel::onPipe(Process& p, int fd, uint32_t) {
    LineSplitter& lines = fd == p.stdoutPipe ? p.stdoutLines : p.stderrLines;
    auto emit = [this, &p](const std::string& text) { consoleFromProgram(p, text); };
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        lines.feed(buffer, static_cast<size_t>(n), emit);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    lines.flush(emit);
    closePipe(p, fd == p.stdoutPipe ? p.stdoutPipe : p.stderrPipe);
    forgetEndedPrograms();  // p may be gone from here on
}

size_t Kernel::livePrograms() const {
    size_t live = 0;
    for (const auto& entry : processes_) live += entry.second->pid > 0 && !entry.second->reaped;
    return live;
}

void Kernel::forgetEndedPrograms() {
    // An entry can go once nothing of its program is left: reaped, socket
    // and pipes closed. The oldest go first (thread ids only grow).
    auto finished = [](const Process& p) {
        return p.ended && (p.pid <= 0 || p.reaped) && p.socket < 0 && p.stdoutPipe < 0 && p.stderrPipe < 0;
    };
    size_t count = 0;
    for (const auto& entry : processes_) count += finished(*entry.second);
    for (auto it = processes_.begin(); it != processes_.end() && count > kKeptEndedPrograms;) {
        if (finished(*it->second)) {
            it = processes_.erase(it);
            --count;
        } else {
            ++it;
        }
    }
}

void Kernel::endProcess(Process& p, const std::string& reason) {
    if (p.ended) return;
    p.ended = true;
    if (!reason.empty()) p.endReason = reason;
    // A program the kernel no longer serves does not run on. (One that is
    // exiting keeps its own exit status: the kill comes too late to change it.)
    if (p.pid > 0 && !p.reaped && !p.exiting) kill(p.pid, SIGKILL);
    if (p.socket >= 0) {
        loop_.unwatch(p.socket);
        close(p.socket);
        p.socket = -1;
    }
    for (OutPacket& o : p.out)
        if (o.fd >= 0) close(o.fd);
    p.out.clear();
    closeChannel(p);
    p.mailbox.clear();
    p.waiting = false;
    p.tookMessage = false;
    if (p.waitTimer) loop_.cancelTimer(p.waitTimer);
    p.waitTimer = 0;
    for (IrqLine& line : irqLines_)
        if (line.owner == p.thread) line.owner = THREAD_NONE;  // a pending interrupt waits for the next owner
    for (uint32_t handle : windows_.destroyOwnedBy(p.thread)) dropRegion(handle);
    regionOwnerEnded(p.thread);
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
        const std::string line = p.name + "[" + hex(p.thread) + "] ended: bad system call " + call;
        kernelLogLine(line);
        kernelLine(line);
        endProcess(p, "bad system call " + call);
        return;
    }
}

void Kernel::onSignal() {
    signalfd_siginfo info;
    bool child = false;
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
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
    for (auto& entry : processes_) {
        Process& p = *entry.second;
        if (p.pid <= 0 || p.reaped) continue;
        int status = 0;
        if (waitpid(p.pid, &status, WNOHANG) != p.pid) continue;
        status = sandbox_->ended(p.pid, status);
        p.reaped = true;
        if (!p.endReason.empty()) {
            p.exitStatus = p.endReason;
        } else if (WIFEXITED(status)) {
            p.exitStatus = std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && p.closedConnection) {
            p.exitStatus = "ended by the kernel (closed its kernel connection)";
        } else if (WIFSIGNALED(status)) {
            p.exitStatus = signalText(WTERMSIG(status));
            kernelLine(p.name + "[" + hex(p.thread) + "] ended by " + p.exitStatus);
        }
        if (!p.ended) endProcess(p, "");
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

// ---- the socket ----

void Kernel::onSocket(Process& p, uint32_t events) {
    if (events & EPOLLOUT) flushOutput(p);
    if (p.ended) return;
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    uint8_t buffer[proto::kMaxRequest + 1];
    iovec iov = {buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // No control buffer: descriptors a program tries to pass are dropped.
    const ssize_t n = recvmsg(p.socket, &msg, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        endProcess(p, "");
        return;
    }
    if (n == 0) return onEmptyRead(p);
    if (msg.msg_flags & MSG_TRUNC) {
        malformed(p, "an oversized packet");
        return;
    }
    handleRequest(p, buffer, static_cast<size_t>(n));
}

void Kernel::onEmptyRead(Process& p) {
    // recv gives 0 for a zero-length packet as well as for the end of the
    // connection; only the end leaves the socket hung up.
    pollfd ready = {p.socket, POLLRDHUP, 0};
    const bool hungUp = poll(&ready, 1, 0) == 1 && (ready.revents & (POLLHUP | POLLRDHUP)) != 0;
    if (!hungUp) return malformed(p, "an empty packet");
    // The program is exiting, or it closed its socket and would run on;
    // either way it ends here. A confined program's host process is its
    // launcher, which reports the program's own status once it has gone: an
    // exiting program is given a moment for that before the kill.
    p.exiting = exiting(sandbox_->programPid(p.pid));
    p.closedConnection = !p.exiting;
    endProcess(p, "");
    if (p.exiting && p.pid > 0 && !p.reaped) {
        const uint32_t tid = p.thread;
        loop_.addTimer(kExitGraceMs, [this, tid] {
            Process* q = find(tid);
            if (q != nullptr && q->pid > 0 && !q->reaped) kill(q->pid, SIGKILL);
        });
    }
}

void Kernel::unpin(Process& p) {
    placement_.release(sandbox_->programPid(p.pid), p.pin);
    if (p.channel != nullptr) __atomic_store_n(&p.channel->sharedCpu, 0u, __ATOMIC_RELAXED);
}

void Kernel::malformed(Process& p, const char* what) {
    kernelLine(p.name + "[" + hex(p.thread) + "] sent " + what + " to the kernel; it is ended");
    endProcess(p, "ended by the kernel (malformed request)");
}

void Kernel::answer(Process& p, int32_t result, uint32_t v0, uint32_t v1, uint32_t v2, const MessageInfo* message,
                    int fd) {
    if (p.ended) {
        if (fd >= 0) close(fd);
        return;
    }
    proto::Answer a{};
    a.result = result;
    a.v[0] = v0;
    a.v[1] = v1;
    a.v[2] = v2;
    a.payloadLength = message ? sizeof(MessageInfo) : 0;
    if (p.answerOnChannel && p.channel != nullptr) {
        if (fd >= 0) close(fd);  // channel requests never hand over descriptors
        p.answerOnChannel = false;
        return answerOnChannel(p, a, message);
    }
    OutPacket packet;
    packet.bytes.resize(sizeof a + a.payloadLength);
    memcpy(packet.bytes.data(), &a, sizeof a);
    if (message) memcpy(packet.bytes.data() + sizeof a, message, sizeof *message);
    packet.fd = fd;
    if (p.out.size() >= kMaxQueuedAnswers) {
        if (fd >= 0) close(fd);
        malformed(p, "requests without reading the answers");
        return;
    }
    p.out.push_back(std::move(packet));
    if (p.out.size() == 1) flushOutput(p);
}

void Kernel::flushOutput(Process& p) {
    while (!p.out.empty() && !p.ended) {
        OutPacket& o = p.out.front();
        iovec iov = {o.bytes.data(), o.bytes.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        OneFdControl control;
        attachFd(msg, control, o.fd);
        const ssize_t n = sendmsg(p.socket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!p.watchingOutput) loop_.modify(p.socket, EPOLLIN | EPOLLOUT);
                p.watchingOutput = true;
                return;
            }
            if (errno == EINTR) continue;
            endProcess(p, "");
            return;
        }
        if (o.fd >= 0) close(o.fd);
        p.out.pop_front();
    }
    if (!p.ended && p.watchingOutput) {
        loop_.modify(p.socket, EPOLLIN);
        p.watchingOutput = false;
    }
}

// ---- messages ----

bool Kernel::matches(const Process& p, const MessageInfo& m) const {
    return (p.waitFrom == THREAD_NONE || m.from == p.waitFrom) && (p.waitCode == 0 || m.code == p.waitCode);
}

int Kernel::deliver(uint32_t to, MessageInfo message, uint32_t from) {
    Process* p = find(to);
    if (!alive(p)) return 1;
    message.from = from;
    if (message.length >= sizeof message.str) message.length = sizeof message.str - 1;
    message.str[message.length] = 0;
    if (p->waiting && matches(*p, message)) {
        p->waiting = false;
        if (p->waitTimer) loop_.cancelTimer(p->waitTimer);
        p->waitTimer = 0;
        p->tookMessage = true;
        answer(*p, 0, 0, 0, 0, &message);
        return 0;
    }
    if (p->mailbox.size() >= kMailboxLimit) return 2;
    p->mailbox.push_back(message);
    return 0;
}

void Kernel::receive(Process& p, uint32_t from, uint32_t code, int32_t timeoutMs) {
    p.waitFrom = from;
    p.waitCode = code;
    for (auto it = p.mailbox.begin(); it != p.mailbox.end(); ++it) {
        if (!matches(p, *it)) continue;
        const MessageInfo m = *it;
        p.mailbox.erase(it);
        p.tookMessage = true;
        answer(p, 0, 0, 0, 0, &m);
        deliverPendingInterrupts(p.thread);  // the mailbox has room again
        return;
    }
    p.tookMessage = false;
    if (timeoutMs == 0) {
        answer(p, 1);
        return;
    }
    p.waiting = true;
    p.waitSinceNs = SpinBudget::nowNs();
    if (timeoutMs > 0) {
        const uint32_t tid = p.thread;
        p.waitTimer = loop_.addTimer(timeoutMs, [this, tid] {
            Process* q = find(tid);
            if (!alive(q) || !q->waiting) return;
            q->waiting = false;
            q->waitTimer = 0;
            answer(*q, 1);
        });
    }
}

std::vector<std::string> Kernel::programNames(const std::string& folder) const {
    return loader_ ? loader_->list(folder) : std::vector<std::string>();
}

bool Kernel::idle() const {
    if (!keyboard_.drained()) return false;
    for (const auto& entry : processes_) {
        const Process& p = *entry.second;
        if (p.ended) continue;
        if (!p.mailbox.empty() || p.tookMessage) return false;
    }
    return true;
}

// Interrupt lines behave as level-triggered ones: a raised interrupt that
// finds no owner, or a full mailbox, stays pending and goes out as soon as
// there is an owner with room. Nothing is dropped.
void Kernel::raise(int irq) {
    if (irq < 0 || irq >= kIrqLines) return;
    irqLines_[static_cast<size_t>(irq)].pending = true;
    deliverInterrupt(irq);
}

void Kernel::deliverInterrupt(int irq) {
    IrqLine& line = irqLines_[static_cast<size_t>(irq)];
    // The keyboard's line drops once its bytes were read without the interrupt.
    if (irq == KeyboardController::kIrq && keyboard_.drained()) line.pending = false;
    if (!line.pending || !alive(find(line.owner))) return;
    MessageInfo m{};
    m.code = MSG_INTERRUPT;
    m.arg1 = static_cast<uint32_t>(irq);
    if (deliver(line.owner, m, kKernelThread) == 0) line.pending = false;
}

void Kernel::deliverPendingInterrupts(uint32_t owner) {
    for (int irq = 0; irq < kIrqLines; ++irq)
        if (irqLines_[static_cast<size_t>(irq)].owner == owner) deliverInterrupt(irq);
}

void Kernel::claimIrq(Process& p, uint32_t irq) {
    if (irq >= static_cast<uint32_t>(kIrqLines)) return answer(p, 1);
    IrqLine& line = irqLines_[irq];
    if (line.owner == p.thread) return answer(p, 0);
    if (line.owner != THREAD_NONE) {
        const Process* owner = find(line.owner);
        kernelLine(p.name + "[" + hex(p.thread) + "] asked for IRQ " + std::to_string(irq) + ", which " +
                   (owner ? owner->name : std::string("?")) + "[" + hex(line.owner) + "] holds; refused");
        return answer(p, 1);
    }
    line.owner = p.thread;
    // A byte whose interrupt went to an owner that ended unread raises again.
    if (irq == static_cast<uint32_t>(KeyboardController::kIrq)) keyboard_.raisePending();
    deliverInterrupt(static_cast<int>(irq));
    answer(p, 0);
}

// ---- requests ----

void Kernel::messageRequest(Process& p, const proto::Request& r, const MessageInfo& m) {
    if (r.op == proto::OpSend) {
        if (m.length >= sizeof m.str) return malformed(p, "a message with a wrong text length");
        return answer(p, deliver(r.a[0], m, p.thread));
    }
    if (r.timeoutMs < -1) return malformed(p, "a bad time limit");
    receive(p, r.a[0], r.a[1], r.timeoutMs);
}

// ---- the message channels ----

void Kernel::openChannel(Process& p) {
    if (p.channel != nullptr) return answer(p, 1);
    auto memory = std::make_unique<SharedRegion>("tarn-channel", proto::kChannelBytes);
    if (!memory->valid()) return answer(p, 1);
    const int fd = fcntl(memory->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return answer(p, 1);
    p.channel = reinterpret_cast<proto::MessageChannel*>(memory->memory());
    p.channelMemory = std::move(memory);
    p.channelSeen = 0;
    channelOwners_.push_back(&p);
    answer(p, 0, static_cast<uint32_t>(proto::kChannelBytes), 0, 0, nullptr, fd);
}

void Kernel::closeChannel(Process& p) {
    if (p.channel == nullptr) return;
    channelOwners_.erase(std::remove(channelOwners_.begin(), channelOwners_.end(), &p), channelOwners_.end());
    p.channel = nullptr;
    p.channelMemory.reset();
}

bool Kernel::pollChannel(Process& p) {
    if (p.channel == nullptr || p.ended) return false;
    // A program pinned for its wake-up has had the time to run.
    if (WakePlacement::overdue(p.pin)) unpin(p);
    // Sequentially consistent: with kernelAsleep set just before a last look,
    // either this sees the request or the program sees the flag.
    const uint32_t seq = __atomic_load_n(&p.channel->requestSeq, __ATOMIC_SEQ_CST);
    if (seq == p.channelSeen) return false;
    p.channelSeen = seq;
    // The program can change the page at any time: copy, then check the copy.
    proto::Request r;
    MessageInfo m;
    memcpy(&r, &p.channel->request, sizeof r);
    memcpy(&m, &p.channel->requestMessage, sizeof m);
    if (p.waiting || p.presentPending) {
        malformed(p, p.waiting ? "a request while waiting for a message"
                               : "a request while a present waits for the screen");
        return true;
    }
    const bool port = r.op == proto::OpPortIn || r.op == proto::OpPortOut;
    if (r.op != proto::OpSend && r.op != proto::OpReceive && !port) {
        malformed(p, "an unknown channel request");
        return true;
    }
    p.answerOnChannel = true;
    p.channelAnswerSeq = seq;
    p.waitSinceNs = 0;
    if (port)
        portRequest(p, r);
    else
        messageRequest(p, r, m);
    return true;
}

bool Kernel::pollChannels() {
    bool work = false;
    // A request may end its sender (or start nothing new): index, not iterators.
    for (size_t i = 0; i < channelOwners_.size(); ++i) work |= pollChannel(*channelOwners_[i]);
    return work;
}

void Kernel::setChannelsAsleep(bool asleep) {
    for (Process* p : channelOwners_) {
        __atomic_store_n(&p->channel->kernelAsleep, asleep ? 1u : 0u, __ATOMIC_SEQ_CST);
        if (asleep && p->pin.active) unpin(*p);
    }
}

void Kernel::answerOnChannel(Process& p, const proto::Answer& a, const MessageInfo* message) {
    proto::MessageChannel* c = p.channel;
    memcpy(&c->answer, &a, sizeof a);
    if (message) memcpy(&c->answerMessage, message, sizeof *message);
    __atomic_store_n(&c->answerSeq, p.channelAnswerSeq, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&c->programAsleep, __ATOMIC_SEQ_CST) != p.channelAnswerSeq) return;
    // The program sleeps on answerSeq for this answer (or is about to): wake
    // it there, at once, without a round through the socket; after a long
    // sleep, on this CPU.
    if (p.waitSinceNs != 0 && !p.pin.active) {
        placement_.beforeWake(sandbox_->programPid(p.pid), SpinBudget::nowNs() - p.waitSinceNs, p.pin);
        if (p.pin.active) __atomic_store_n(&c->sharedCpu, 1u, __ATOMIC_RELAXED);
    }
    syscall(SYS_futex, &c->answerSeq, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void Kernel::portRequest(Process& p, const proto::Request& r) {
    const uint32_t port = r.a[0], width = r.a[1];
    if (port > 0xFFFF || (width != 8 && width != 16 && width != 32))
        return malformed(p, "a bad port access");
    if (!p.ioGranted) {
        char line[160];
        snprintf(line, sizeof line, "general protection fault: %s[%x] accessed port 0x%x without I/O permission",
                 p.name.c_str(), p.thread, port);
        kernelLine(line);
        endProcess(p, "general protection fault");
        return;
    }
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    PortDevice* device = nullptr;
    for (PortDevice* d : ports_)
        if (d->claims(static_cast<uint16_t>(port))) {
            device = d;
            break;
        }
    if (r.op == proto::OpPortIn)
        return answer(p, 0, device ? device->read(static_cast<uint16_t>(port), static_cast<int>(width)) & mask
                                   : mask);
    if (device) device->write(static_cast<uint16_t>(port), static_cast<int>(width), r.a[2] & mask);
    return answer(p, 0);
}

void Kernel::handleRequest(Process& p, const uint8_t* data, size_t size) {
    if (size < sizeof(proto::Request)) return malformed(p, "a short request");
    proto::Request r;
    memcpy(&r, data, sizeof r);
    if (r.payloadLength != size - sizeof r || r.payloadLength > proto::kMaxPayload)
        return malformed(p, "a request with a wrong length");
    if (r.op == 0 || r.op >= proto::OpLast) return malformed(p, "an unknown request");
    // A wake-up may cross the channel request it announces, which the
    // kernel may already have taken: it is never out of turn.
    if (r.op == proto::OpChannelWake) {
        pollChannel(p);
        return;
    }
    if (p.waiting) return malformed(p, "a request while waiting for a message");
    if (p.presentPending) return malformed(p, "a request while a present waits for the screen");
    p.answerOnChannel = false;
    const uint8_t* payload = data + sizeof r;

    if (r.op == proto::OpSend || r.op == proto::OpReceive) {
        if (r.op == proto::OpSend && r.payloadLength != sizeof(MessageInfo))
            return malformed(p, "a send without a message");
        MessageInfo m{};
        if (r.op == proto::OpSend) memcpy(&m, payload, sizeof m);
        return messageRequest(p, r, m);
    }
    const std::string text(reinterpret_cast<const char*>(payload), r.payloadLength);

    switch (r.op) {
    case proto::OpChannelOpen: return openChannel(p);
    case proto::OpLookup: {
        if (text.size() > kMaxNameLength) return malformed(p, "an overlong name");
        for (const auto& entry : processes_)
            if (!entry.second->ended && strcasecmp(entry.second->name.c_str(), text.c_str()) == 0 &&
                text.find('\0') == std::string::npos)
                return answer(p, 0, entry.first);
        return answer(p, 1, THREAD_NONE);
    }
    case proto::OpParent: return answer(p, 0, p.parent);
    case proto::OpSelf: return answer(p, 0, p.thread);
    case proto::OpParentOf: {
        const Process* q = find(r.a[0]);
        return answer(p, q ? 0 : 1, q ? q->parent : THREAD_NONE);
    }
    case proto::OpExecute: {
        if (text.find('\0') != std::string::npos) return answer(p, LoadNoSuchFile);
        return answer(p, spawn(text, static_cast<int>(r.a[0]), p.thread));
    }
    case proto::OpKernelLog: {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            kernelLogLine(p.name + "[" + hex(p.thread) + "] " + text.substr(start, end - start));
            start = end + 1;
        }
        return answer(p, 0);
    }
    case proto::OpGetIo:
        p.ioGranted = true;
        return answer(p, 0);
    case proto::OpPortIn:
    case proto::OpPortOut: return portRequest(p, r);
    case proto::OpSetIrq: return claimIrq(p, r.a[0]);
    case proto::OpRegionCreate: {
        const uint32_t bytes = r.a[0];
        size_t owned = 0;
        for (const auto& entry : regions_) owned += entry.second.owner == p.thread;
        if (bytes == 0 || bytes > kMaxRegionSize || owned >= kMaxRegionsPerOwner) return answer(p, 1);
        auto memory = std::make_shared<SharedRegion>("tarn-region", bytes);
        if (!memory->valid()) return answer(p, 1);
        return answer(p, 0, registerRegion(std::move(memory), p.thread, false));
    }
    case proto::OpRegionMap: {
        auto it = regions_.find(r.a[0]);
        if (it == regions_.end() || (it->second.ownerOnly && it->second.owner != p.thread)) return answer(p, 1);
        const int fd = fcntl(it->second.memory->fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return answer(p, 1);
        it->second.mappers.insert(p.thread);
        return answer(p, 0, static_cast<uint32_t>(it->second.memory->size()), 0, 0, nullptr, fd);
    }
    case proto::OpRegionUnmap: {
        auto it = regions_.find(r.a[0]);
        if (it == regions_.end()) return answer(p, 1);
        it->second.mappers.erase(p.thread);
        maybeDropOrphan(r.a[0]);
        return answer(p, 0);
    }
    case proto::OpScreenOpen: {
        const int fd = fcntl(framebuffer_->fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return answer(p, 1);
        return answer(p, 0, kScreenWidth, kScreenHeight, static_cast<uint32_t>(options_.bpp), nullptr, fd);
    }
    case proto::OpBootFinished:
        if (p.thread != monitorThread_ || bootFinished_) return answer(p, 1);
        bootFinished_ = true;
        answer(p, 0);
        if (bootCallback_) bootCallback_();
        return;
    default:
        return windowRequest(p, r, text);
    }
}

void Kernel::windowRequest(Process& p, const proto::Request& r, const std::string& text) {
    if (r.op == proto::OpWindowCreate) {
        Window* w = windows_.create(p.thread, static_cast<int32_t>(r.a[0]), static_cast<int32_t>(r.a[1]),
                                    static_cast<int32_t>(r.a[2]), static_cast<int32_t>(r.a[3]), text);
        if (w == nullptr) return answer(p, 1);
        w->surfaceHandle = registerRegion(w->surface, p.thread, true);
        return answer(p, 0, w->id, w->surfaceHandle);
    }
    Window* w = windows_.find(r.a[0]);
    if (w == nullptr || w->owner != p.thread) return answer(p, 1);
    switch (r.op) {
    case proto::OpWindowCaption: windows_.setCaption(*w, text); return answer(p, 0);
    case proto::OpWindowMove:
        windows_.move(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]));
        return answer(p, 0);
    case proto::OpWindowResize: {
        uint32_t old = 0;
        if (!windows_.resize(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]), &old))
            return answer(p, 1);
        dropRegion(old);
        w->surfaceHandle = registerRegion(w->surface, p.thread, true);
        return answer(p, 0, w->surfaceHandle);
    }
    case proto::OpWindowShow: windows_.show(*w, r.a[1] != 0); return answer(p, 0);
    case proto::OpWindowPresent:
        // The frame is taken now; the caller goes on at the next refresh
        // (v0 = 1 tells the toolkit that the screen paces its presents).
        if (!windows_.present(*w)) return answer(p, 1);
        if (options_.present == "immediate") return answer(p, 0);
        p.presentPending = true;
        presentWaiters_.push_back(p.thread);
        screenClock_.wantTick();
        return;
    case proto::OpWindowDestroy: {
        uint32_t handle = 0;
        windows_.destroy(w->id, &handle);
        dropRegion(handle);
        return answer(p, 0);
    }
    default: return malformed(p, "an unknown request");
    }
}

void Kernel::screenRefresh() {
    std::vector<uint32_t> waiters;
    waiters.swap(presentWaiters_);
    for (uint32_t thread : waiters) {
        Process* p = find(thread);
        if (!alive(p) || !p->presentPending) continue;
        p->presentPending = false;
        answer(*p, 0, 1);
    }
}

// ---- regions ----

uint32_t Kernel::registerRegion(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly) {
    uint32_t handle = nextRegion_++;
    if (nextRegion_ == 0) nextRegion_ = 1;
    Region region;
    region.memory = std::move(memory);
    region.owner = owner;
    region.ownerOnly = ownerOnly;
    regions_[handle] = std::move(region);
    return handle;
}

void Kernel::dropRegion(uint32_t handle) { regions_.erase(handle); }

void Kernel::maybeDropOrphan(uint32_t handle) {
    auto it = regions_.find(handle);
    if (it == regions_.end() || alive(find(it->second.owner))) return;
    for (uint32_t m : it->second.mappers)
        if (alive(find(m))) return;
    regions_.erase(it);
}

void Kernel::regionOwnerEnded(uint32_t owner) {
    for (auto it = regions_.begin(); it != regions_.end();) {
        if (it->second.owner == owner && it->second.ownerOnly) {
            it = regions_.erase(it);
            continue;
        }
        it->second.mappers.erase(owner);
        // A region handed to another program stays a while for it to map.
        if (it->second.owner == owner) {
            const uint32_t handle = it->first;
            loop_.addTimer(kOrphanRegionGraceMs, [this, handle] { maybeDropOrphan(handle); });
        } else {
            const uint32_t handle = it->first;
            if (!alive(find(it->second.owner))) loop_.addTimer(0, [this, handle] { maybeDropOrphan(handle); });
        }
        ++it;
    }
}

// ---- hooks ----

void Kernel::addObserver(KernelObserver* observer) { observers_.push_back(observer); }

void Kernel::removeObserver(KernelObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Kernel::notifyProcesses() {
    for (KernelObserver* o : observers_) o->processesChanged();
}

void Kernel::notifyWindows() {
    for (KernelObserver* o : observers_) o->windowsChanged();
}

std::vector<ProcessView> Kernel::processes() const {
    std::vector<ProcessView> out;
    for (const auto& entry : processes_) {
        const Process& p = *entry.second;
        ProcessView v;
        v.thread = p.thread;
        v.name = p.name;
        v.path = p.path;
        v.parent = p.parent;
        v.state = p.ended ? "ended" : p.waiting ? "receiving" : "running";
        v.exitStatus = p.ended ? (p.exitStatus.empty() ? (p.endReason.empty() ? "?" : p.endReason) : p.exitStatus) : "";
        out.push_back(v);
    }
    return out;
}

std::vector<ConsoleLine> Kernel::consoleLines() const {
    return std::vector<ConsoleLine>(console_.lines().begin(), console_.lines().end());
}

std::vector<std::string> Kernel::kernelLog() const {
    return std::vector<std::string>(klog_.lines().begin(), klog_.lines().end());
}

FramebufferView Kernel::framebuffer() const {
    FramebufferView v{};
    if (!framebuffer_) return v;
    v.memfd = framebuffer_->fd();
    v.pixels = framebuffer_->memory();
    v.width = kScreenWidth;
    v.height = kScreenHeight;
    v.bpp = options_.bpp;
    v.bytes = framebuffer_->size();
    return v;
}

std::vector<WindowView> Kernel::windows() const { return windows_.views(); }

void Kernel::composeScreen(std::vector<uint8_t>& rgb) const {
    FramebufferImage fb{framebuffer_ ? framebuffer_->memory() : nullptr, kScreenWidth, kScreenHeight, options_.bpp};
    std::vector<WindowImage> images;
    for (const auto& w : windows_.stack())
        if (w->visible && w->front)
            images.push_back(WindowImage{w->x, w->y, w->frontWidth, w->frontHeight,
                                         reinterpret_cast<const uint32_t*>(w->front->memory())});
    compose(fb, images, rgb);
}

bool Kernel::pushScanCodes(const uint8_t* bytes, size_t count) { return keyboard_.push(bytes, count); }

void Kernel::pointerEvent(int x, int y, int button, PointerAction action) { windows_.pointer(x, y, button, action); }

int Kernel::startProgram(const std::string& path) { return spawn(path, 0, monitorThread_); }

}  // namespace tarn
