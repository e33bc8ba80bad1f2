// One file descriptor passed with a message on a Unix socket (SCM_RIGHTS):
// the kernel hands programs their regions, the launcher hands the kernel a
// program's filter listener, the display link hands over screen memory; and
// a few at once, as a program's start carries them.
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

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

}  // namespace tarn
