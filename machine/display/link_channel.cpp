#include "machine/display/link_channel.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "machine/kernel/fd_passing.h"

namespace tarn::display {

LinkChannel::~LinkChannel() { close(); }

void LinkChannel::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LinkChannel::makePair(int& a, int& b) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
    a = fds[0];
    b = fds[1];
    return true;
}

LinkChannel::SendResult LinkChannel::trySend(LinkKind kind, std::string_view payload, int passFd) {
    // The two bytes of the kind count towards kMaxPacket, which is also the size of the receive
    // buffer: the largest payload is 262144 - 2 = 262142 bytes.
    if (fd_ < 0 || payload.size() + 2 > kMaxPacket) return SendResult::Failed;
    const uint16_t k = static_cast<uint16_t>(kind);
    iovec iov[2];
    iov[0].iov_base = const_cast<uint16_t*>(&k);
    iov[0].iov_len = sizeof k;
    iov[1].iov_base = const_cast<char*>(payload.data());
    iov[1].iov_len = payload.size();
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    OneFdControl control;
    attachFd(msg, control, passFd);
    for (;;) {
        // MSG_NOSIGNAL makes a vanished peer an error that ends as Failed, not a SIGPIPE that
        // would end the process.
        const ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (n >= 0) return SendResult::Sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SendResult::Full;
        return SendResult::Failed;
    }
}

int LinkChannel::receive(LinkMessage& out) {
    if (fd_ < 0) return -1;
    buffer_.resize(kMaxPacket);
    iovec iov{buffer_.data(), buffer_.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    for (;;) {
        n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n >= 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
    // Keep the first descriptor passed and close any others.
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (fd < 0)
                fd = passed;
            else
                ::close(passed);
        }
    }
    if (n == 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || n < 2) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    uint16_t k;
    memcpy(&k, buffer_.data(), sizeof k);
    out.kind = static_cast<LinkKind>(k);
    out.payload.assign(buffer_.data() + 2, static_cast<size_t>(n) - 2);
    out.fd = fd;
    return 1;
}

}  // namespace tarn::display
