// What the kernel and the launcher (tarn-launch) agree on. The kernel starts
// one launcher per machine at boot; the launcher builds the programs' file
// view once and then starts each program the kernel asks for on its control
// socket. These are the descriptors the launcher finds, its command line,
// the requests it takes and the packets that come back.
#pragma once

#include <stdint.h>

namespace tarn {
namespace launch {

// The launcher's own descriptors, set up by the kernel when it starts it.
constexpr int kControlFd = 5;    // SOCK_SEQPACKET to the kernel: start requests and their answers
constexpr int kServeRootFd = 7;  // the machine's root folder (until the view is built)
constexpr int kServeAppsFd = 8;  // the added programs folder (--apps), or /dev/null
constexpr int kServeLastFd = kServeAppsFd;
// The control socket is moved here once the launcher runs, clear of the
// layout below that each program's start is given.
constexpr int kControlHighFd = 200;

// The descriptors of one program's start (its supervisor's and, until its
// exec, the program's), in the order they come with a start request.
constexpr int kStdinFd = 0;   // /dev/null
constexpr int kStdoutFd = 1;  // the program's output pipe
constexpr int kStderrFd = 2;
constexpr int kKernelSocketFd = 3;  // the program's socket to the kernel
constexpr int kProgramFd = 4;       // the resolved program file
constexpr int kReportFd = 5;        // SOCK_SEQPACKET back to the kernel, this program's reports
constexpr int kStartPipeFd = 6;     // write end; its end of file means the program file runs
constexpr int kLastFd = kStartPipeFd;
constexpr int kRequestFds = kLastFd;  // descriptors 1..kLastFd come with each request

// Where the filter is loaded after the start, the program file sits at
// kExecFd while it is: no descriptor at or above kFileLimit can be made
// afterwards (RLIMIT_NOFILE), so the one execveat the filter lets through can
// only run this file, once. (Where it is loaded ahead, it notifies every
// exec, and the kernel lets only the first, of kProgramFd, through.)
constexpr int kExecFd = 512;
constexpr unsigned kFileLimit = 512;

// The launcher's command line: MODE MEMORY; the mode, argv[1]:
constexpr const char* kModeNamespaces = "namespaces";  // own namespaces and file view; each program its own PID namespace
constexpr const char* kModeFilter = "filter";          // the filter alone (the host refuses namespaces)
// argv[2]: the programs' data limit in bytes (0: none).
constexpr int kLauncherArgs = 3;

// The kernel asks for each program's process ahead of its start, with one
// byte on the control socket. The launcher answers with the process (the
// kernel's own child: the program's supervisor, or with the filter alone
// the program itself) and the sockets on which it waits for its start
// (SCM_RIGHTS: the program's, then with namespaces the supervisor's). The
// kernel starts the program by sending its StartRequest with descriptors
// 1..kLastFd (in order) to the program's socket, and the report socket to
// the supervisor's.
struct StartRequest {
    uint64_t memoryBytes;  // the program's data limit (0: none)
    char argv0[1024];      // NUL-terminated
};

enum AnswerKind : uint32_t {
    AnswerReady = 1,   // the launcher runs (value: 0), sent once after its start
    AnswerMade = 2,    // value: the pid, as the kernel sees it
    AnswerFailed = 3,  // value: errno, text: what failed
};

struct Answer {
    uint32_t kind;
    int32_t value;
    char text[240];
};

enum ReportKind : uint32_t {
    ReportListener = 1,  // SCM_RIGHTS: the filter's notification descriptor (value kNoListener: none)
    ReportStatus = 2,    // value: the program's wait status (from its supervisor, the first process of its PID namespace)
    ReportFailure = 3,   // value: errno, text: what failed; the program does not run
};

// ReportListener's value when refused calls kill the program unnamed.
constexpr int32_t kNoListener = 1;
// A program's process made ahead sends one ReportListener on its waiting
// socket before its start: with the listener (value 0) when it has loaded
// the filter ahead, its start's descriptors then coming to 1..kLastFd as
// they are sent and the program file run from kProgramFd; or with this
// value, no descriptor, when its filter comes after the start, reported on
// the report socket as above.
constexpr int32_t kFilterAfterStart = 2;

struct Report {
    uint32_t kind;
    int32_t value;
    uint64_t peakResidentKb;  // ReportStatus: the program's peak resident memory
    char text[240];
};

// True when this build runs its programs with the sanitizer runtime: the
// kernel then passes the runtime's settings on, and the launcher lets the
// runtime's own calls and files through.
constexpr bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace launch
}  // namespace tarn
