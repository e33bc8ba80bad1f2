// tarn-launch: the step between the kernel creating a program's process and
// the program file running. The kernel starts it (in new user, mount,
// network, PID, IPC, UTS and cgroup namespaces, as root of the new user
// namespace, unless the host refuses them) with the descriptors of
// launch_protocol.h. It
//   - builds the program's read-only file view and pivots into it;
//   - forks the program, so that it is not the PID namespace's first process
//     (which the kernel treats specially: it ignores signals it sends itself),
//     and stays behind as that namespace's reaper, reporting the program's
//     wait status to the kernel;
//   - in the program: drops every capability, sets the descriptor, core and
//     data limits, loads the system-call filter, hands its notification
//     descriptor to the kernel and runs the program file.
// Before all that it puts itself (and so the program) first in the host's
// choice of what to end when memory runs out. (Once the program file runs,
// the kernel puts it at the programs' low CPU priority.)
// With the filter alone (the "filter" mode) there is no fork: the launcher
// becomes the program.
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <linux/securebits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "machine/kernel/fd_passing.h"
#include "machine/kernel/program_limits.h"
#include "machine/launcher/launch_protocol.h"
#include "machine/launcher/program_root.h"
#include "machine/launcher/syscall_filter.h"

extern char** environ;

namespace {

using namespace tarn::launch;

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
[[noreturn]] void failStart(const std::string& what, int error) {
    sendReport(ReportFailure, error, error != 0 ? what + ": " + strerror(error) : what);
    _exit(127);
}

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
        for (int cap = 0; cap <= 63; ++cap)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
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
    close(kRootFd);
    close(kAppsFd);
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    fcntl(kStartPipeFd, F_SETFD, FD_CLOEXEC);
    if (syscall(SYS_close_range, kLastFd + 1, kExecFd - 1, 0) != 0)
        for (int fd = kLastFd + 1; fd < kExecFd; ++fd) close(fd);
    if (syscall(SYS_close_range, kExecFd + 1, ~0u, 0) != 0)
        for (int fd = kExecFd + 1; fd < 4096; ++fd) close(fd);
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
    if (!dropCapabilities(error)) failStart(error, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failStart("no_new_privs", errno);
    int listener = -1;
    if (!loadProgramFilter(getpid(), listener, error)) failStart(error, 0);
    // From here on only what the filter allows.
    sendReport(ReportListener, listener < 0 ? kNoListener : 0, "", listener);
    if (listener >= 0) close(listener);
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    syscall(SYS_execveat, static_cast<long>(kExecFd), "", argv, environ, static_cast<long>(AT_EMPTY_PATH));
    failStart("running the program file", errno);
}

// The PID namespace's first process: waits for the program and reports how
// it ended; the namespace (and anything left in it) ends with it.
[[noreturn]] void superviseProgram(pid_t program) {
    for (int fd = 0; fd <= kLastFd; ++fd)
        if (fd != kReportFd) close(fd);
    syscall(SYS_close_range, kLastFd + 1, ~0u, 0);
    std::string error;
    if (!loadSupervisorFilter(error)) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != kLauncherArgs) {
        fprintf(stderr, "tarn-launch: started by tarn-machine only\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* argv0 = argv[2];
    const uint64_t memoryBytes = strtoull(argv[3], nullptr, 10);
    // First to be ended when the host runs out of memory.
    if (mode != kModeProbe) tarn::setOwnOomScore(tarn::kProgramOomScore);
    if (mode == kModeFilter) becomeProgram(argv0, memoryBytes);
    if (mode != kModeNamespaces && mode != kModeProbe) failStart("unknown mode " + mode, EINVAL);

    std::string error;
    if (!enterProgramRoot(kRootFd, kAppsFd, sanitizerBuild(), error)) failStart(error, 0);
    static const char kHostname[] = "tarn";
    if (sethostname(kHostname, sizeof kHostname - 1) != 0) failStart("hostname", errno);
    if (mode == kModeProbe) _exit(0);
    // The program may not look into this process (nor its /proc entry).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const pid_t program = fork();
    if (program < 0) failStart("fork", errno);
    if (program == 0) becomeProgram(argv0, memoryBytes);
    superviseProgram(program);
}
