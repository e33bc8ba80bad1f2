// A file descriptor with one owner: closed when its owner goes, moved (never
// copied) to a new one. Every descriptor the kernel holds is one of these,
// so no error path has to remember what to close.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace tarn {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the one held (if any) and takes fd.
    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

    // A close-on-exec copy numbered floor or above; invalid on failure.
    UniqueFd duplicate(int floor = 0) const { return copyOf(fd_, floor); }
    // The same for a descriptor someone else owns (-1 gives an invalid one).
    static UniqueFd copyOf(int fd, int floor = 0) { return UniqueFd(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, floor)); }
    // Moves the descriptor to 10 or above, so that a child's dup2 onto its
    // low descriptors cannot clash with it. Invalid when that fails.
    UniqueFd& raise() {
        if (fd_ >= 0 && fd_ < kHighFloor) *this = duplicate(kHighFloor);
        return *this;
    }

    bool setNonBlocking() const { return fd_ >= 0 && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0; }

    // A close-on-exec pipe; false (both invalid) when none can be made.
    static bool pipe(UniqueFd& read, UniqueFd& write) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }

    // A close-on-exec socket pair of type (SOCK_SEQPACKET, ...); false when
    // none can be made.
    static bool socketPair(int type, UniqueFd& a, UniqueFd& b) {
        int fds[2];
        if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return false;
        a.reset(fds[0]);
        b.reset(fds[1]);
        return true;
    }

private:
    static constexpr int kHighFloor = 10;
    int fd_ = -1;
};

}  // namespace tarn
