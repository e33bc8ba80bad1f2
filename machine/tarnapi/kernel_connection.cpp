#include "machine/tarnapi/kernel_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <linux/futex.h>

namespace tarn {

namespace {

// The look-again caps by usable cores: none on one core (the answer needs
// that core), up to a wake-up's cost with two or more. On two cores the
// kernel and both sides of an exchange share them; the looks yield at every
// turn, so the one with work runs, and a wake-up (which on a virtual machine
// first wakes the other CPU) costs more than those turns.
// (No PAUSE in the loops: under a hypervisor a PAUSE loop gets the virtual
// CPU descheduled.)
constexpr uint64_t kLookCapNs[] = {0, proto::kProgramLookCapNs};

long futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

}  // namespace

KernelConnection& KernelConnection::instance() {
    static KernelConnection connection;
    return connection;
}

bool KernelConnection::open() {
    const char* text = getenv(proto::kKernelFdVariable);
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    const long fd = strtol(text, &end, 10);
    if (*end != 0 || fd < 0 || fd > 1 << 20) return false;
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) return false;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    fd_ = static_cast<int>(fd);
    unsetenv(proto::kKernelFdVariable);
    const uint64_t cap = SpinBudget::capFor(kLookCapNs, SpinBudget::usableCores());
    for (SpinBudget& b : look_) b = SpinBudget(cap);
    openChannel();
    return true;
}

namespace {

[[noreturn]] void kernelGone() {
    fprintf(stderr, "tarnapi: the kernel connection is gone\n");
    fflush(stdout);
    _exit(1);
}

}  // namespace

void KernelConnection::openChannel() {
    int fd = -1;
    const proto::Answer a = call(proto::makeRequest(proto::OpChannelOpen), nullptr, 0, nullptr, 0, &fd);
    if (fd < 0) return;
    struct stat st;
    if (a.result == 0 && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= proto::kChannelBytes) {
        void* page = mmap(nullptr, proto::kChannelBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (page != MAP_FAILED) channel_ = static_cast<proto::MessageChannel*>(page);
    }
    close(fd);
}

proto::Answer KernelConnection::messageCall(const proto::Request& request, const MessageInfo* message,
                                            MessageInfo* answerMessage) {
    if (channel_ == nullptr)
        return call(request, message, message ? sizeof *message : 0, answerMessage,
                    answerMessage ? sizeof *answerMessage : 0);
    proto::MessageChannel* c = channel_;
    memcpy(&c->request, &request, sizeof request);
    if (message) memcpy(&c->requestMessage, message, sizeof *message);
    const uint32_t seq = nextChannelSeq();
    __atomic_store_n(&c->requestSeq, seq, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&c->kernelAsleep, __ATOMIC_SEQ_CST) != 0) {
        proto::Request wake = proto::makeRequest(proto::OpChannelWake);
        for (;;) {
            if (send(fd_, &wake, sizeof wake, MSG_NOSIGNAL) >= 0) break;
            if (errno != EINTR) kernelGone();
        }
    }
    waitForChannelAnswer(seq, look_[request.op == proto::OpReceive ? LookReceive : LookSend]);
    proto::Answer a;
    memcpy(&a, &c->answer, sizeof a);
    if (a.payloadLength == sizeof(MessageInfo)) {
        if (answerMessage) memcpy(answerMessage, &c->answerMessage, sizeof *answerMessage);
    } else {
        a.payloadLength = 0;
    }
    return a;
}

void KernelConnection::waitForChannelAnswer(uint32_t seq, SpinBudget& look) {
    uint32_t* answerSeq = &channel_->answerSeq;
    if (__atomic_load_n(answerSeq, __ATOMIC_ACQUIRE) == seq) return;
    const uint64_t start = SpinBudget::nowNs();
    const bool sharedCpu = __atomic_load_n(&channel_->sharedCpu, __ATOMIC_RELAXED) != 0;
    if (const uint64_t budget = sharedCpu ? 0 : look.ns()) {
        for (unsigned spins = 1;; ++spins) {
            if (__atomic_load_n(answerSeq, __ATOMIC_ACQUIRE) == seq) return;
            if (spins % 64 == 0) {
                if (SpinBudget::nowNs() - start > budget) break;
                sched_yield();  // whoever else wants this core goes first
            }
        }
    }
    // Sleep on the answer's number. The kernel publishes the answer, then
    // wakes the word if the flag names this answer: either this side sees the
    // answer after setting the flag, or the kernel sees the flag after
    // publishing. The flag is set again after every wake-up. No time limit:
    // the kernel's rescue check catches a wake-up that went missing, and the
    // program ends with the kernel (its death signal).
    uint32_t* asleep = &channel_->programAsleep;
    for (;;) {
        __atomic_store_n(asleep, seq, __ATOMIC_SEQ_CST);
        const uint32_t now = __atomic_load_n(answerSeq, __ATOMIC_SEQ_CST);
        if (now == seq) break;
        futex(answerSeq, FUTEX_WAIT, now, nullptr);
    }
    __atomic_store_n(asleep, 0u, __ATOMIC_RELAXED);
    if (!sharedCpu) look.missed(SpinBudget::nowNs() - start);
}

uint32_t KernelConnection::nextChannelSeq() {
    if (++channelSeq_ == 0) ++channelSeq_;  // 0 in programAsleep means awake
    return channelSeq_;
}

uint32_t KernelConnection::lateAnswers() const {
    return channel_ ? __atomic_load_n(&channel_->rescuedWakes, __ATOMIC_RELAXED) : 0;
}

void KernelConnection::checkKernel() {
    char byte;
    const ssize_t n = recv(fd_, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) kernelGone();
}

proto::Answer KernelConnection::call(proto::Request request, const void* payload, size_t payloadLength,
                                     void* answerPayload, size_t answerCapacity, int* receivedFd) {
    if (receivedFd) *receivedFd = -1;
    if (fd_ < 0) kernelGone();
    if (payloadLength > proto::kMaxPayload) payloadLength = proto::kMaxPayload;
    request.payloadLength = static_cast<uint32_t>(payloadLength);

    uint8_t out[proto::kMaxRequest];
    memcpy(out, &request, sizeof request);
    if (payloadLength) memcpy(out + sizeof request, payload, payloadLength);
    for (;;) {
        const ssize_t n = send(fd_, out, sizeof request + payloadLength, MSG_NOSIGNAL);
        if (n >= 0) break;
        if (errno != EINTR) kernelGone();
    }

    uint8_t in[proto::kMaxAnswer];
    char control[CMSG_SPACE(sizeof(int))];
    iovec iov = {in, sizeof in};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = -1;
    SpinBudget& look = look_[LookCall];
    const uint64_t start = SpinBudget::nowNs();
    bool looking = look.ns() > 0;
    for (;;) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (looking && SpinBudget::nowNs() - start > look.ns()) looking = false;
        n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | (looking ? MSG_DONTWAIT : 0));
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
        if (looking) sched_yield();
    }
    if (!looking) look.missed(SpinBudget::nowNs() - start);
    if (n < static_cast<ssize_t>(sizeof(proto::Answer))) kernelGone();

    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            int fd;
            memcpy(&fd, CMSG_DATA(c), sizeof fd);
            if (receivedFd)
                *receivedFd = fd;
            else
                close(fd);
        }
    }
    proto::Answer answer;
    memcpy(&answer, in, sizeof answer);
    size_t got = static_cast<size_t>(n) - sizeof answer;
    if (answer.payloadLength < got) got = answer.payloadLength;
    if (answerPayload != nullptr) {
        if (got > answerCapacity) got = answerCapacity;
        memcpy(answerPayload, in + sizeof answer, got);
    }
    answer.payloadLength = static_cast<uint32_t>(got);
    return answer;
}

}  // namespace tarn
