#include "machine/tarnapi/kernel_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tarn {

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
    openChannel();
    return true;
}

namespace {

[[noreturn]] void kernelGone() {
    fprintf(stderr, "tarnapi: the kernel connection is gone\n");
    fflush(stdout);
    _exit(1);
}

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Most answers come within microseconds: look for a short while before
// sleeping, since waking a sleeping CPU costs far more. (No PAUSE in the
// loop: under a hypervisor a PAUSE loop gets the virtual CPU descheduled.)
constexpr uint64_t kLookAgainNs = proto::kProgramLookAgainNs;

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
    const uint32_t seq = ++channelSeq_;
    __atomic_store_n(&c->requestSeq, seq, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&c->kernelAsleep, __ATOMIC_SEQ_CST) != 0) {
        proto::Request wake = proto::makeRequest(proto::OpChannelWake);
        for (;;) {
            if (send(fd_, &wake, sizeof wake, MSG_NOSIGNAL) >= 0) break;
            if (errno != EINTR) kernelGone();
        }
    }
    if (__atomic_load_n(&c->answerSeq, __ATOMIC_ACQUIRE) != seq) {
        const uint64_t start = nowNs();
        for (unsigned spins = 1;; ++spins) {
            if (__atomic_load_n(&c->answerSeq, __ATOMIC_ACQUIRE) == seq) break;
            if (spins % 64 == 0 && nowNs() - start > kLookAgainNs) {
                waitForChannelAnswer(seq);
                break;
            }
        }
    }
    proto::Answer a;
    memcpy(&a, &c->answer, sizeof a);
    if (a.payloadLength == sizeof(MessageInfo)) {
        if (answerMessage) memcpy(answerMessage, &c->answerMessage, sizeof *answerMessage);
    } else {
        a.payloadLength = 0;
    }
    return a;
}

void KernelConnection::waitForChannelAnswer(uint32_t seq) {
    proto::MessageChannel* c = channel_;
    uint8_t packet[proto::kMaxAnswer];
    // The kernel, after it answered, takes the flag back (exchanging it for
    // 0) and, if it was set, sends one wake-up packet. So each packet is
    // owed by exactly one wait, and none pile up on the socket.
    auto takePacket = [&] {
        for (;;) {
            const ssize_t n = recv(fd_, packet, sizeof packet, 0);
            if (n > 0) return;
            if (n == 0 || errno != EINTR) kernelGone();
        }
    };
    for (;;) {
        __atomic_store_n(&c->programAsleep, 1u, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&c->answerSeq, __ATOMIC_SEQ_CST) == seq) {
            if (__atomic_exchange_n(&c->programAsleep, 0u, __ATOMIC_SEQ_CST) == 0) takePacket();
            return;
        }
        takePacket();
        if (__atomic_load_n(&c->answerSeq, __ATOMIC_SEQ_CST) == seq) return;
    }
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
    const uint64_t start = nowNs();
    for (;;) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const bool look = nowNs() - start <= kLookAgainNs;
        n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | (look ? MSG_DONTWAIT : 0));
        // A channel wake-up is never owed here; should one come all the
        // same, it is no answer.
        if (n == static_cast<ssize_t>(sizeof(uint32_t))) continue;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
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
