#include "machine/launcher/program_process.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/kernel/fd_passing.h"
#include "machine/launcher/launch_protocol.h"

extern char** environ;

namespace tarn {
namespace launch {

namespace {

void sendReport(uint32_t kind, int32_t value, const std::string& text, int fd = -1, uint64_t peakKb = 0) {
    Report r{};
    r.kind = kind;
    r.value = value;
    r.peakResidentKb = peakKb;
    strncpy(r.text, text.c_str(), sizeof r.text - 1);
    iovec iov = {&r, sizeof r};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    tarn::OneFdControl control;
    tarn::attachFd(msg, control, fd);
    while (sendmsg(kReportFd, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// what (with the error's text when error is not 0) goes to the kernel.
}  // namespace

[[noreturn]] void failStart(const std::string& what, int error) {
    sendReport(ReportFailure, error, error != 0 ? what + ": " + strerror(error) : what);
    _exit(127);
}

namespace {

// No capability survives into the program, in its user namespace or (with
// the filter alone, started by a privileged kernel) on the host.
bool dropCapabilities(std::string& error) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        error = std::string("capget: ") + strerror(errno);
        return false;
    }
    const bool holdsAny = data[0].permitted != 0 || data[1].permitted != 0;
    if (holdsAny) {
        // uid 0 gains nothing at exec, and that cannot be undone.
        const int bits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
                         SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
        if (prctl(PR_SET_SECUREBITS, bits, 0, 0, 0) != 0) {
            error = std::string("securebits: ") + strerror(errno);
            return false;
        }
        // Capabilities are numbered without gaps: EINVAL is past the last.
        for (int cap = 0; cap <= 63; ++cap)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
                if (errno == EINVAL) break;
                error = std::string("dropping the capability bounding set: ") + strerror(errno);
                return false;
            }
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_data_struct none[2] = {};
    if (syscall(SYS_capset, &header, none) != 0) {
        error = std::string("capset: ") + strerror(errno);
        return false;
    }
    return true;
}

// Everything but the program's own descriptors, the report socket and the
// start pipe is closed; the program file moves to kExecFd.
void arrangeDescriptors() {
    if (dup3(kProgramFd, kExecFd, O_CLOEXEC) != kExecFd) failStart("moving the program file", errno);
    close(kProgramFd);
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    fcntl(kStartPipeFd, F_SETFD, FD_CLOEXEC);
    if (syscall(SYS_close_range, kLastFd + 1, kExecFd - 1, 0) != 0)
        for (int fd = kLastFd + 1; fd < kExecFd; ++fd) close(fd);
    if (syscall(SYS_close_range, kExecFd + 1, ~0u, 0) != 0)
        for (int fd = kExecFd + 1; fd < 4096; ++fd) close(fd);
}

// Set while a program's process waits for its start.
bool gCapabilitiesDropped = false;

// Where a program's process that loads its filter ahead keeps its waiting
// socket: clear of the start's descriptors, below the descriptor limit.
constexpr int kWaitingFd = 511;

}  // namespace

MadeFilters& madeFilters() {
    static MadeFilters made;
    return made;
}

void dropCapabilitiesAhead() {
    std::string ignored;
    gCapabilitiesDropped = dropCapabilities(ignored);
}


[[noreturn]] void becomeProgram(const char* argv0, uint64_t memoryBytes) {
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    arrangeDescriptors();
    const rlimit files = {kFileLimit, kFileLimit};
    const rlimit noCore = {0, 0};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) failStart("descriptor limit", errno);
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) failStart("core limit", errno);
    // The heap and every private mapping (not the shared regions and the
    // framebuffer, which are the kernel's). The sanitizer runtime reserves
    // terabytes of shadow memory up front, so its builds run without.
    if (memoryBytes != 0 && !sanitizerBuild()) {
        const rlimit data = {memoryBytes, memoryBytes};
        if (setrlimit(RLIMIT_DATA, &data) != 0) failStart("memory limit", errno);
    }
    std::string error;
    if (!gCapabilitiesDropped && !dropCapabilities(error)) failStart(error, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failStart("no_new_privs", errno);
    int listener = -1;
    const bool loaded = madeFilters().made && getpid() == madeFilters().filters.selfPid
                            ? madeFilters().filters.loadProgram(listener, error)
                            : loadProgramFilter(getpid(), listener, error);
    if (!loaded) failStart(error, 0);
    // From here on only what the filter allows.
    sendReport(ReportListener, listener < 0 ? kNoListener : 0, "", listener);
    if (listener >= 0) close(listener);
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    syscall(SYS_execveat, static_cast<long>(kExecFd), "", argv, environ, static_cast<long>(AT_EMPTY_PATH));
    failStart("running the program file", errno);
}

bool canFilterAhead() {
    return madeFilters().made && madeFilters().notifications && getpid() == madeFilters().filters.selfPid;
}

[[noreturn]] void startFilteredAhead(int waitFd, uint64_t memoryBytes) {
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Nothing but /dev/null and the waiting socket, so that the start's
    // descriptors come to 1..kLastFd; the limits; then the filter.
    if (dup3(waitFd, kWaitingFd, O_CLOEXEC) != kWaitingFd) _exit(127);
    syscall(SYS_close_range, 1, kWaitingFd - 1, 0);
    const rlimit files = {kFileLimit, kFileLimit};
    const rlimit noCore = {0, 0};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(127);
    if (memoryBytes != 0 && !sanitizerBuild()) {
        const rlimit data = {memoryBytes, memoryBytes};
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(127);
    }
    std::string error;
    int listener = -1;
    if (!gCapabilitiesDropped || !madeFilters().filters.loadNotified(listener, error)) _exit(127);
    // From here on only what the filter allows.
    Report r{};
    r.kind = ReportListener;
    if (!tarn::sendWithFds(kWaitingFd, &r, sizeof r, &listener, 1)) _exit(127);
    close(listener);
    StartRequest request{};
    int fds[kRequestFds];
    int got = 0;
    bool truncated = false;
    const ssize_t n = tarn::receiveWithFds(kWaitingFd, &request, sizeof request, fds, kRequestFds, got, truncated);
    if (n <= 0) _exit(0);  // not used after all
    // Each descriptor came to the lowest free number, in order: 1..kLastFd.
    bool inPlace = n == static_cast<ssize_t>(sizeof request) && !truncated;
    for (int i = 0; i < got; ++i) inPlace = inPlace && fds[i] == i + 1;
    close(kWaitingFd);
    if (!inPlace || got != kRequestFds) failStart("the start's descriptors did not come in place", 0);
    request.argv0[sizeof request.argv0 - 1] = 0;
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    fcntl(kStartPipeFd, F_SETFD, FD_CLOEXEC);
    char* argv[] = {request.argv0, nullptr};
    syscall(SYS_execveat, static_cast<long>(kProgramFd), "", argv, environ, static_cast<long>(AT_EMPTY_PATH));
    failStart("running the program file", errno);
}

// The PID namespace's first process: waits for the program and reports how
// it ended; the namespace (and anything left in it) ends with it.
[[noreturn]] void superviseProgram(pid_t program) {
    for (int fd = 0; fd <= kLastFd; ++fd)
        if (fd != kReportFd) close(fd);
    syscall(SYS_close_range, kLastFd + 1, ~0u, 0);
    std::string error;
    if (!(madeFilters().made ? madeFilters().filters.loadSupervisor(error) : loadSupervisorFilter(error))) {
        kill(program, SIGKILL);
        failStart(error, 0);
    }
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t ended = wait4(-1, &status, 0, &usage);
        if (ended == program) {
            sendReport(ReportStatus, status, "", -1, static_cast<uint64_t>(usage.ru_maxrss));
            _exit(0);
        }
        if (ended < 0 && errno != EINTR) _exit(0);
    }
}

}  // namespace launch
}  // namespace tarn
