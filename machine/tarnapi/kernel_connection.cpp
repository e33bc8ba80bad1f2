#include "machine/tarnapi/kernel_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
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
    return true;
}

namespace {

[[noreturn]] void kernelGone() {
    fprintf(stderr, "tarnapi: the kernel connection is gone\n");
    fflush(stdout);
    _exit(1);
}

}  // namespace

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
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Most answers come within microseconds: look for a short while before
    // sleeping in recvmsg, since waking a sleeping CPU costs far more.
    constexpr uint64_t kSpinNs = 30000;
    ssize_t n = -1;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t spent = static_cast<uint64_t>(now.tv_sec - start.tv_sec) * 1000000000u +
                               static_cast<uint64_t>(now.tv_nsec) - static_cast<uint64_t>(start.tv_nsec);
        if (spent > kSpinNs) {
            for (;;) {
                n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
                if (n >= 0 || errno != EINTR) break;
            }
            break;
        }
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
