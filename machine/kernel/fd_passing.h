// One file descriptor passed with a message on a Unix socket (SCM_RIGHTS):
// the kernel hands programs their regions, the launcher hands the kernel a
// program's filter listener, the display link hands over screen memory.
#pragma once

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

}  // namespace tarn
