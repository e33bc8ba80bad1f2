#include "machine/launcher/syscall_filter.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <seccomp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "machine/launcher/launch_protocol.h"

namespace tarn {
namespace launch {

const AllowedCall kProgramCalls[] = {
    // Starting and loading.
    {"execveat", ArgCheck::ProgramExec,
     "the launcher starts the program file (at kExecFd, once: the kernel lets only the first through)"},
    {"arch_prctl", ArgCheck::None, "the loader sets up thread-local storage"},
    {"set_tid_address", ArgCheck::None, "C library start-up"},
    {"set_robust_list", ArgCheck::None, "C library start-up (robust futex list)"},
    {"rseq", ArgCheck::None, "C library start-up (restartable sequences)"},
    {"access", ArgCheck::None, "the loader looks for /etc/ld.so.preload"},
    {"openat", ArgCheck::ReadOnlyOpen, "the loader opens libraries, the toolkit its font (reading only)"},
    {"read", ArgCheck::None, "libraries, the font, and what the kernel sends"},
    {"pread64", ArgCheck::None, "the loader reads ELF headers"},
    {"newfstatat", ArgCheck::None, "sizes of libraries, the font and handed-over regions; stdio's streams"},
    {"fstat", ArgCheck::None, "as newfstatat, for older C libraries"},
    {"lseek", ArgCheck::None, "file streams"},
    {"close", ArgCheck::None, "descriptors it no longer needs"},
    // Memory.
    {"mmap", ArgCheck::None, "libraries; the framebuffer, shared regions and the channel page the kernel hands over"},
    {"mprotect", ArgCheck::None, "the loader's protections of libraries"},
    {"munmap", ArgCheck::None, "unmapping regions, windows and freed memory"},
    {"mremap", ArgCheck::None, "growing large allocations"},
    {"madvise", ArgCheck::None, "the allocator gives memory back"},
    {"brk", ArgCheck::None, "the heap"},
    {"prlimit64", ArgCheck::LimitQuery, "the C library reads its stack limit (reading only)"},
    {"getrandom", ArgCheck::None, "seeds of the C library and libstdc++"},
    // The kernel's socket (the only socket a program can hold) and its output.
    {"sendto", ArgCheck::None, "requests to the kernel"},
    {"recvfrom", ArgCheck::None, "answers and wake-ups from the kernel"},
    {"sendmsg", ArgCheck::None, "requests; the launcher hands over the filter's notification descriptor"},
    {"recvmsg", ArgCheck::None, "answers carrying a region's, the framebuffer's or the channel's descriptor"},
    {"getsockopt", ArgCheck::None, "the binding checks that descriptor 3 is its kernel socket"},
    {"fcntl", ArgCheck::DescriptorFlags,
     "close-on-exec and status flags of its descriptors (F_GETFD, F_SETFD, F_GETFL, F_SETFL)"},
    {"write", ArgCheck::GivenStreams, "printf and error lines; only to the output pipes 1, 2 and the kernel socket 3"},
    {"writev", ArgCheck::GivenStreams, "as write"},
    // Waiting and time.
    {"futex", ArgCheck::None,
     "the C++ runtime's locks and once-only statics; waiting for the kernel's answer on the channel page"},
    {"clock_gettime", ArgCheck::None, "clocks, where the vDSO does not answer"},
    {"clock_getres", ArgCheck::None, "clocks"},
    {"gettimeofday", ArgCheck::None, "clocks"},
    {"time", ArgCheck::None, "clocks"},
    {"clock_nanosleep", ArgCheck::None, "sleeps"},
    {"nanosleep", ArgCheck::None, "sleeps"},
    {"sched_yield", ArgCheck::None, "spinning waits"},
    {"sched_getaffinity", ArgCheck::None,
     "the binding counts its usable CPUs: it spins for an answer only with one to spare"},
    // Signals to itself, and its end.
    {"rt_sigaction", ArgCheck::None, "its own signal handlers (abort resets SIGABRT)"},
    {"rt_sigprocmask", ArgCheck::None, "its own signal mask"},
    {"rt_sigreturn", ArgCheck::None, "the end of a signal handler"},
    {"getpid", ArgCheck::None, "raise and abort name their process"},
    {"gettid", ArgCheck::None, "raise and abort name their thread"},
    {"tgkill", ArgCheck::SelfThread, "raise and abort: a signal to itself only"},
    {"tkill", ArgCheck::SelfProcess, "a signal to itself only"},
    {"kill", ArgCheck::SelfProcess, "a signal to itself only"},
    {"prctl", ArgCheck::DeathSignal, "the binding asks to end with the machine (PR_SET_PDEATHSIG)"},
    {"restart_syscall", ArgCheck::None, "an interrupted sleep goes on"},
    {"exit", ArgCheck::None, "the end"},
    {"exit_group", ArgCheck::None, "the end"},
};
const size_t kProgramCallCount = sizeof kProgramCalls / sizeof kProgramCalls[0];

// Added on top of kProgramCalls in sanitizer builds. prlimit64 stands in both tables, and rules
// for one call are alternatives: it passes when it only reads a limit, or when it names
// RLIMIT_CORE.
const AllowedCall kSanitizerCalls[] = {
    {"open", ArgCheck::ReadOnlyOpen, "the runtime reads /proc/self/maps, cmdline and environ (reading only)"},
    {"readlink", ArgCheck::None, "the runtime names the program (/proc/self/exe)"},
    {"sigaltstack", ArgCheck::None, "the runtime's stack for fault reports"},
    {"prlimit64", ArgCheck::CoreLimit, "the runtime turns core dumps off (the hard limit is 0 already)"},
    {"ioctl", ArgCheck::TerminalQuery, "a report asks whether its output is a terminal (TCGETS only)"},
};
const size_t kSanitizerCallCount = sizeof kSanitizerCalls / sizeof kSanitizerCalls[0];

namespace {

// Flags that would open for writing, create or truncate. O_TMPFILE holds the
// bit of O_DIRECTORY, so a folder opened for reading (O_DIRECTORY alone) is
// its own allowed value.
constexpr scmp_datum_t kWritingOpenFlags = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;

// notified: refused calls go to the kernel rather than killing the process.
int addRule(scmp_filter_ctx ctx, int nr, ArgCheck check, scmp_datum_t self, bool notified) {
    switch (check) {
    case ArgCheck::None: return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0);
    case ArgCheck::ProgramExec:
        // With notifications every exec goes to the kernel, which lets the
        // first one (the launcher's, made before any program code runs)
        // through and ends the program for any other. Without them the
        // filter can only check the descriptor, which Linux ignores for an
        // absolute path: that weaker rule is all the fallback has.
        if (notified) return 0;
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 2, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(kExecFd)),
                                SCMP_A4(SCMP_CMP_EQ, static_cast<scmp_datum_t>(AT_EMPTY_PATH)));
    case ArgCheck::GivenStreams:
        for (const int fd : {kStdoutFd, kStderrFd, kKernelSocketFd})
            if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1,
                                               SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))))
                return r;
        return 0;
    case ArgCheck::ReadOnlyOpen: {
        // open(path, flags) and openat(dir, path, flags)
        const unsigned flagsArg = nr == SCMP_SYS(open) ? 1 : 2;
        for (const scmp_datum_t allowed : {scmp_datum_t{0}, static_cast<scmp_datum_t>(O_DIRECTORY)}) {
            const scmp_arg_cmp cmp = {flagsArg, SCMP_CMP_MASKED_EQ, kWritingOpenFlags, allowed};
            if (const int r = seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, nr, 1, &cmp)) return r;
        }
        return 0;
    }
    case ArgCheck::LimitQuery:
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0));
    case ArgCheck::CoreLimit:
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(RLIMIT_CORE)));
    case ArgCheck::SelfProcess: return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1, SCMP_A0(SCMP_CMP_EQ, self));
    case ArgCheck::SelfThread:
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 2, SCMP_A0(SCMP_CMP_EQ, self), SCMP_A1(SCMP_CMP_EQ, self));
    case ArgCheck::DescriptorFlags:
        // Not F_SETOWN: the owner of a descriptor gets its SIGIO, which
        // would be a signal to another process.
        for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL})
            if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1,
                                               SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))))
                return r;
        return 0;
    case ArgCheck::TerminalQuery:
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1, SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS)));
    case ArgCheck::DeathSignal:
        return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG));
    }
    return -1;
}

bool addCalls(scmp_filter_ctx ctx, const AllowedCall* calls, size_t count, pid_t self, bool notified,
              std::string& error) {
    for (size_t i = 0; i < count; ++i) {
        const int nr = seccomp_syscall_resolve_name(calls[i].name);
        if (nr == __NR_SCMP_ERROR) {
            error = std::string("no system call ") + calls[i].name + " here";
            return false;
        }
        const int r = addRule(ctx, nr, calls[i].check, static_cast<scmp_datum_t>(self), notified);
        if (r != 0) {
            error = std::string("filter rule for ") + calls[i].name + ": " + strerror(-r);
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// The program's filter, with the given action for everything it does not
// allow (notified: SCMP_ACT_NOTIFY); nullptr with error set on failure.
scmp_filter_ctx programContext(uint32_t refused, pid_t self, std::string& error) {
    scmp_filter_ctx ctx = seccomp_init(refused);
    if (ctx == nullptr) {
        error = "seccomp_init failed";
        return nullptr;
    }
    const bool notified = refused == SCMP_ACT_NOTIFY;
    // Calls of another architecture (int 0x80, x32) are refused the same way.
    const bool good = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, refused) == 0 &&
                      addCalls(ctx, kProgramCalls, kProgramCallCount, self, notified, error) &&
                      (!sanitizerBuild() || addCalls(ctx, kSanitizerCalls, kSanitizerCallCount, self, notified, error));
    if (good) return ctx;
    seccomp_release(ctx);
    return nullptr;
}

// The filter with the given action for everything it does not allow; with
// notifications, listener gets their descriptor.
bool loadWith(uint32_t refused, pid_t self, int* listener, std::string& error) {
    scmp_filter_ctx ctx = programContext(refused, self, error);
    if (ctx == nullptr) return false;
    bool good = true;
    const int r = seccomp_load(ctx);
    if (r != 0) {
        error = std::string("loading the filter: ") + strerror(-r);
        good = false;
    }
    if (good && listener) {
        *listener = seccomp_notify_fd(ctx);
        if (*listener < 0) {
            error = "the filter has no notification descriptor";
            good = false;
        }
    }
    // On success the context is left as it is: the process runs the program
    // next, and freeing it would only make calls the filter need not allow.
    if (!good) seccomp_release(ctx);
    return good;
}

// The supervisor's filter: it only waits, reports and ends.
scmp_filter_ctx supervisorContext(std::string& error) {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr) {
        error = "seccomp_init failed";
        return nullptr;
    }
    static const char* const kCalls[] = {"wait4",        "waitid",          "sendto", "sendmsg",    "close",  "write",
                                         "rt_sigreturn", "restart_syscall", "exit",   "exit_group", "getpid", "munmap"};
    for (const char* name : kCalls) {
        const int nr = seccomp_syscall_resolve_name(name);
        if (nr == __NR_SCMP_ERROR) continue;
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0) != 0) {
            error = std::string("filter rule for ") + name;
            seccomp_release(ctx);
            return nullptr;
        }
    }
    return ctx;
}

// The BPF program of ctx (which is released).
bool exportFilter(scmp_filter_ctx ctx, std::vector<sock_filter>& code, std::string& error) {
    if (ctx == nullptr) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        seccomp_release(ctx);
        error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    // A pipe holds far more than a filter of this size before a write blocks.
    const int r = seccomp_export_bpf(ctx, fds[1]);
    close(fds[1]);
    seccomp_release(ctx);
    std::vector<char> bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    close(fds[0]);
    if (r != 0 || bytes.empty() || bytes.size() % sizeof(sock_filter) != 0) {
        error = "exporting the filter failed";
        return false;
    }
    code.resize(bytes.size() / sizeof(sock_filter));
    memcpy(code.data(), bytes.data(), bytes.size());
    return true;
}

long loadCode(const std::vector<sock_filter>& code, unsigned flags) {
    sock_fprog prog = {static_cast<unsigned short>(code.size()), const_cast<sock_filter*>(code.data())};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &prog);
}

}  // namespace

// True with listener at 0 or above means refused calls are reported there; true with listener at
// -1 means they kill the process. Read error only on false, as it may keep the first attempt's
// text after the second succeeds. Call this after the limits, the capability drop and no_new_privs
// are set, because the filter refuses the calls that set them. self must be the id the program
// will have; execveat does not change it.
bool loadProgramFilter(pid_t self, int& listener, std::string& error) {
    listener = -1;
    // Anything not allowed goes to the kernel, which names the call and
    // ends the program; the program itself can neither catch nor skip it.
    if (loadWith(SCMP_ACT_NOTIFY, self, &listener, error)) return true;
    // Where notifications cannot be had (a filter above this process holds
    // the one listener a process may have), refused calls kill the process:
    // it ends by SIGSYS, unnamed.
    return loadWith(SCMP_ACT_KILL_PROCESS, self, nullptr, error);
}

bool loadSupervisorFilter(std::string& error) {
    scmp_filter_ctx ctx = supervisorContext(error);
    if (ctx == nullptr) return false;
    const int r = seccomp_load(ctx);
    seccomp_release(ctx);
    if (r != 0) {
        error = std::string("loading the supervisor's filter: ") + strerror(-r);
        return false;
    }
    return true;
}

bool CompiledFilters::compile(pid_t self, std::string& error) {
    selfPid = self;
    return exportFilter(programContext(SCMP_ACT_NOTIFY, self, error), notified, error) &&
           exportFilter(programContext(SCMP_ACT_KILL_PROCESS, self, error), killing, error) &&
           exportFilter(supervisorContext(error), supervisor, error);
}

bool CompiledFilters::loadProgram(int& listener, std::string& error) const {
    listener = -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("no_new_privs: ") + strerror(errno);
        return false;
    }
    // As loadProgramFilter: notifications where the host allows them.
    const long fd = loadCode(notified, SECCOMP_FILTER_FLAG_NEW_LISTENER);
    if (fd >= 0) {
        listener = static_cast<int>(fd);
        return true;
    }
    if (loadCode(killing, 0) == 0) return true;
    error = std::string("loading the filter: ") + strerror(errno);
    return false;
}

bool CompiledFilters::loadNotified(int& listener, std::string& error) const {
    const long fd = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 ? loadCode(notified, SECCOMP_FILTER_FLAG_NEW_LISTENER) : -1;
    listener = static_cast<int>(fd);
    if (fd >= 0) return true;
    error = std::string("loading the filter: ") + strerror(errno);
    return false;
}

bool CompiledFilters::notificationsWork() const {
    const pid_t child = fork();
    if (child == 0) {
        int listener = -1;
        std::string ignored;
        _exit(loadNotified(listener, ignored) ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CompiledFilters::loadSupervisor(std::string& error) const {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || loadCode(supervisor, 0) != 0) {
        error = std::string("loading the supervisor's filter: ") + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace launch
}  // namespace tarn
