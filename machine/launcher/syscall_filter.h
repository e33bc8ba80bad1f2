// The system calls a Tarn program may make, from the execveat that starts it
// to its exit, as a libseccomp allow-list. Every other call (and every call
// of another architecture) is handed to the kernel on the filter's
// notification descriptor, and the kernel ends the program for it.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn {
namespace launch {

// Which check a call's arguments must pass.
enum class ArgCheck {
    None,
    ProgramExec,      // execveat(kExecFd, "", ..., AT_EMPTY_PATH): the launcher's own start of the program,
                      // handed to the kernel (which lets only the first through) where notifications work
    GivenStreams,     // fd 1, 2 or 3: the output pipes and the kernel socket
    ReadOnlyOpen,     // no write access, no creation, no truncation, no O_TMPFILE (O_DIRECTORY is fine)
    LimitQuery,       // prlimit64 of itself, reading only
    CoreLimit,        // prlimit64 of itself setting RLIMIT_CORE (the hard limit is already 0)
    SelfProcess,      // kill(self, ...), tkill(self, ...)
    SelfThread,       // tgkill(self, self, ...)
    DeathSignal,      // prctl(PR_SET_PDEATHSIG, ...)
    DescriptorFlags,  // fcntl F_GETFD, F_SETFD, F_GETFL, F_SETFL (no owner for SIGIO, no copies)
    TerminalQuery,    // ioctl(fd, TCGETS, ...): is the descriptor a terminal (reading only)
};

struct AllowedCall {
    const char* name;
    ArgCheck check;
    const char* reason;
};

// The list for every program, and what the sanitizer runtime adds under the
// asan preset.
extern const AllowedCall kProgramCalls[];
extern const size_t kProgramCallCount;
extern const AllowedCall kSanitizerCalls[];
extern const size_t kSanitizerCallCount;

// Loads the filter for the calling process, whose pid is self (the
// program's own pid as it will see it). The notification descriptor in
// listener (-1 where the host allows no notifications: refused calls then
// kill the process); false with error set when the filter cannot be made.
bool loadProgramFilter(pid_t self, int& listener, std::string& error);

// A stricter filter for the launcher that stays behind as the program's
// parent: it only waits, reports and ends.
bool loadSupervisorFilter(std::string& error);

// The same filters made once, as BPF programs, for processes whose pid is
// known ahead (a program is the second process of its own PID namespace):
// loading one is then a single system call.
struct CompiledFilters {
    pid_t selfPid = -1;
    std::vector<sock_filter> notified;    // refused calls to the kernel
    std::vector<sock_filter> killing;     // refused calls kill (no notifications here)
    std::vector<sock_filter> supervisor;  // loadSupervisorFilter's

    bool compile(pid_t self, std::string& error);
    // As loadProgramFilter, for a process whose pid is selfPid.
    bool loadProgram(int& listener, std::string& error) const;
    bool loadSupervisor(std::string& error) const;
    // The notifying filter alone; false where the host allows no notifications.
    bool loadNotified(int& listener, std::string& error) const;
    // Whether loadNotified works here (tried in a child of the caller).
    bool notificationsWork() const;
};

}  // namespace launch
}  // namespace tarn
