// What the kernel and the launcher (tarn-launch) agree on when a program
// starts confined: the descriptors the launcher finds, its command line and
// the packets it sends back on the report socket.
#pragma once

#include <stdint.h>

namespace tarn {
namespace launch {

// The launcher's descriptors, set up by the kernel.
constexpr int kStdinFd = 0;   // /dev/null
constexpr int kStdoutFd = 1;  // the program's output pipe
constexpr int kStderrFd = 2;
constexpr int kKernelSocketFd = 3;  // the program's socket to the kernel
constexpr int kProgramFd = 4;       // the resolved program file
constexpr int kReportFd = 5;        // SOCK_SEQPACKET back to the kernel
constexpr int kStartPipeFd = 6;     // write end; its end of file means the program file runs
constexpr int kRootFd = 7;          // the machine's root folder
constexpr int kAppsFd = 8;          // the added programs folder (--apps), or /dev/null
constexpr int kLastFd = kAppsFd;

// The program file sits at kExecFd while the filter is loaded: no descriptor
// at or above kFileLimit can be made afterwards (RLIMIT_NOFILE), so the one
// execveat the filter lets through can only run this file, once.
constexpr int kExecFd = 512;
constexpr unsigned kFileLimit = 512;

// The launcher's command line: MODE ARGV0 MEMORY.
// argv[1], the mode:
constexpr const char* kModeNamespaces = "namespaces";  // own namespaces, then the filter
constexpr const char* kModeFilter = "filter";          // the filter alone
constexpr const char* kModeProbe = "probe";            // build the namespaces' view, then end
// argv[3]: the program's data limit in bytes (0: none).
constexpr int kLauncherArgs = 4;

enum ReportKind : uint32_t {
    ReportListener = 1,  // SCM_RIGHTS: the filter's notification descriptor (value kNoListener: none)
    ReportStatus = 2,    // value: the program's wait status (the launcher stays its parent)
    ReportFailure = 3,   // value: errno, text: what failed; the program does not run
};

// ReportListener's value when refused calls kill the program unnamed.
constexpr int32_t kNoListener = 1;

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
