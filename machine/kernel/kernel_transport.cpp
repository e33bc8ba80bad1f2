// The kernel's side of each program's connection: requests in over the
// socket, answers out over it (queued while the socket is full, with the
// descriptor they hand over), and the shared channel page on which sends,
// receives and port accesses go without a system call.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/futex.h>

#include <algorithm>

#include "machine/kernel/fd_passing.h"
#include "machine/kernel/host_load.h"
#include "machine/kernel/kernel.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

namespace {

constexpr size_t kMaxQueuedAnswers = 16;
// How long a program whose socket closed as it exits has to be reaped before
// it is killed.
constexpr int kExitGraceMs = 2000;

// Whether a host process is on its way out (the kernel's PF_EXITING flag,
// or already a zombie); true when that cannot be told.
bool exiting(pid_t pid) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return true;
    char text[512];
    const ssize_t n = read(file.get(), text, sizeof text - 1);
    if (n <= 0) return true;
    text[n] = 0;
    const char* close = strrchr(text, ')');
    char state = 0;
    unsigned long flags = 0;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    if (close == nullptr || sscanf(close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return true;
    constexpr unsigned long kExitingFlag = 0x4;
    return state == 'Z' || state == 'X' || (flags & kExitingFlag) != 0;
}

}  // namespace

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
    const ssize_t n = recvmsg(p.socket.get(), &msg, MSG_DONTWAIT);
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
    pollfd ready = {p.socket.get(), POLLRDHUP, 0};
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

void Kernel::malformed(Process& p, const char* what) {
    kernelLine(p.label() + " sent " + what + " to the kernel; it is ended");
    endProcess(p, "ended by the kernel (malformed request)");
}

void Kernel::answer(Process& p, int32_t result, uint32_t v0, uint32_t v1, uint32_t v2, const MessageInfo* message,
                    UniqueFd fd) {
    if (p.ended) return;
    proto::Answer a{};
    a.result = result;
    a.v[0] = v0;
    a.v[1] = v1;
    a.v[2] = v2;
    a.payloadLength = message ? sizeof(MessageInfo) : 0;
    if (p.answerOnChannel && p.channel != nullptr) {
        // Channel requests never hand over descriptors: fd just closes.
        p.answerOnChannel = false;
        return answerOnChannel(p, a, message);
    }
    if (p.out.size() >= kMaxQueuedAnswers) return malformed(p, "requests without reading the answers");
    OutPacket packet;
    packet.bytes.resize(sizeof a + a.payloadLength);
    memcpy(packet.bytes.data(), &a, sizeof a);
    if (message) memcpy(packet.bytes.data() + sizeof a, message, sizeof *message);
    packet.fd = std::move(fd);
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
        attachFd(msg, control, o.fd.get());
        const ssize_t n = sendmsg(p.socket.get(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!p.watchingOutput) loop_.modify(p.socket.get(), EPOLLIN | EPOLLOUT);
                p.watchingOutput = true;
                return;
            }
            if (errno == EINTR) continue;
            endProcess(p, "");
            return;
        }
        p.out.pop_front();
    }
    if (!p.ended && p.watchingOutput) {
        loop_.modify(p.socket.get(), EPOLLIN);
        p.watchingOutput = false;
    }
}

void Kernel::unpin(Process& p) {
    placement_.release(sandbox_->programPid(p.pid), p.pin);
    if (p.channel != nullptr) __atomic_store_n(&p.channel->sharedCpu, 0u, __ATOMIC_RELAXED);
}

// ---- the message channels ----

void Kernel::openChannel(Process& p) {
    if (p.channel != nullptr) return answer(p, 1);
    auto memory = std::make_unique<SharedRegion>("tarn-channel", proto::kChannelBytes);
    if (!memory->valid()) return answer(p, 1);
    UniqueFd fd = memory->duplicateFd();
    if (!fd) return answer(p, 1);
    p.channel = reinterpret_cast<proto::MessageChannel*>(memory->memory());
    p.channelMemory = std::move(memory);
    p.channelSeen = 0;
    channelOwners_.push_back(&p);
    answer(p, 0, static_cast<uint32_t>(proto::kChannelBytes), 0, 0, nullptr, std::move(fd));
}

void Kernel::closeChannel(Process& p) {
    if (p.channel == nullptr) return;
    channelOwners_.erase(std::remove(channelOwners_.begin(), channelOwners_.end(), &p), channelOwners_.end());
    p.channel = nullptr;
    p.channelMemory.reset();
}

bool Kernel::pollChannel(Process& p) {
    if (p.channel == nullptr || p.ended) return false;
    // A program pinned for its wake-up has had the time to run (one that
    // waits keeps its pin: it runs again only when the kernel wakes it).
    if (!p.waiting() && WakePlacement::overdue(p.pin)) unpin(p);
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
    if (p.waiting() || p.presentPending) {
        malformed(p, p.waiting() ? "a request while waiting for a message"
                                 : "a request while a present waits for the screen");
        return true;
    }
    const bool port = r.op == proto::OpPortIn || r.op == proto::OpPortOut;
    if (r.op != proto::OpSend && r.op != proto::OpReceive && r.op != proto::OpSendReceive && !port) {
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
        if (asleep && p->pin.active && !p->waiting()) unpin(*p);
    }
}

void Kernel::answerOnChannel(Process& p, const proto::Answer& a, const MessageInfo* message) {
    proto::MessageChannel* c = p.channel;
    // On a crowded host the program sleeps for its next answers at once.
    if (!p.pin.active) __atomic_store_n(&c->sharedCpu, HostLoad::crowded() ? 1u : 0u, __ATOMIC_RELAXED);
    memcpy(&c->answer, &a, sizeof a);
    if (message && message != &c->answerMessage) memcpy(&c->answerMessage, message, sizeof *message);
    __atomic_store_n(&c->answerSeq, p.channelAnswerSeq, __ATOMIC_SEQ_CST);
    answeredSinceRescueCheck_ = true;
    if (rescueTimer_ == 0) rescueTimer_ = loop_.addTimer(proto::kRescueCheckMs, [this] { rescueStrandedWaiters(); });
    if (__atomic_load_n(&c->programAsleep, __ATOMIC_SEQ_CST) != p.channelAnswerSeq) return;
    // The program sleeps on answerSeq for this answer (or is about to): wake
    // it there, at once, without a round through the socket; after a long
    // sleep, on this CPU.
    if (p.waitSinceNs != 0) {
        placement_.beforeWake(sandbox_->programPid(p.pid), SpinBudget::nowNs() - p.waitSinceNs, p.pin);
        __atomic_store_n(&c->sharedCpu, p.pin.active || HostLoad::crowded() ? 1u : 0u, __ATOMIC_RELAXED);
    }
    p.wokenSeq = p.channelAnswerSeq;
    syscall(SYS_futex, &c->answerSeq, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void Kernel::rescueStrandedWaiters() {
    rescueTimer_ = 0;
    bool stranded = false;
    for (Process* p : channelOwners_) {
        proto::MessageChannel* c = p->channel;
        const uint32_t asleep = __atomic_load_n(&c->programAsleep, __ATOMIC_SEQ_CST);
        const uint32_t published = __atomic_load_n(&c->answerSeq, __ATOMIC_SEQ_CST);
        // Asleep on an answer already there that no wake-up went to. Seen
        // once, that may be a program between its flag and its last look;
        // seen again a check later, the wake-up was lost.
        if (asleep == 0 || asleep != published || asleep == p->wokenSeq) {
            p->strandedSeq = 0;
            continue;
        }
        if (p->strandedSeq != asleep) {
            p->strandedSeq = asleep;
            stranded = true;
            continue;
        }
        p->strandedSeq = 0;
        p->wokenSeq = asleep;
        __atomic_store_n(&c->rescuedWakes, ++p->rescuedWakes, __ATOMIC_RELAXED);
        // The 1st, 2nd, 4th, 8th... of a program: a program that strands
        // itself on purpose cannot fill the console.
        if ((p->rescuedWakes & (p->rescuedWakes - 1)) == 0)
            kernelLine(p->label() + " was asleep on an answer without its wake-up; woken by the rescue check (" +
                       std::to_string(p->rescuedWakes) + " so far)");
        syscall(SYS_futex, &c->answerSeq, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
    // A lost wake-up follows an answer: look again while answers come.
    if (stranded || answeredSinceRescueCheck_)
        rescueTimer_ = loop_.addTimer(proto::kRescueCheckMs, [this] { rescueStrandedWaiters(); });
    answeredSinceRescueCheck_ = false;
}

}  // namespace tarn
