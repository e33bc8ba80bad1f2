// One file descriptor passed with a message on a Unix socket (SCM_RIGHTS):
// the kernel hands programs their regions, the launcher hands the kernel a
// program's filter listener, the display link hands over screen memory; and
// a few at once, as a program's start carries them.
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarn {

// Room for the control data of a message carrying one descriptor.
struct OneFdControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int))];
};

// Makes msg carry fd when it is one (fd >= 0); control must outlive the send.
inline void attachFd(msghdr& msg, OneFdControl& control, int fd) {
    if (fd < 0) return;
    memset(control.bytes, 0, sizeof control.bytes);
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
}

// Sends size bytes of data with count descriptors (at most kMaxPassedFds)
// in one message; false when the peer is gone or the message did not fit.
constexpr int kMaxPassedFds = 8;
inline bool sendWithFds(int fd, const void* data, size_t size, const int* fds, int count) {
    if (count < 1 || count > kMaxPassedFds) return false;
    iovec iov = {const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)] = {};
    const size_t bytes = sizeof(int) * static_cast<size_t>(count);
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(bytes);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(bytes);
    memcpy(CMSG_DATA(c), fds, bytes);
    ssize_t n;
    while ((n = sendmsg(fd, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(size);
}

// Receives one message of at most size bytes with at most maxFds (up to
// kMaxPassedFds) descriptors into fds, in the order sent (flags as
// recvmsg's); the bytes received (0 at end of file, -1 on failure). count
// is the number of descriptors; truncated, whether the data or the
// descriptors did not all fit (those that did not are closed).
inline ssize_t receiveWithFds(int fd, void* data, size_t size, int* fds, int maxFds, int& count, bool& truncated,
                              int flags = 0) {
    count = 0;
    truncated = false;
    iovec iov = {data, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(fd, &msg, flags)) < 0 && errno == EINTR) {
    }
    if (n < 0) return n;
    truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t got = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < got; ++i) {
            int received;
            memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (count < maxFds) {
                fds[count++] = received;
            } else {
                close(received);
                truncated = true;
            }
        }
    }
    return n;
}

}  // namespace tarn
