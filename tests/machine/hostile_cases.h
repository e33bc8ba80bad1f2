// The attempts of the hostile test programs ("/TESTS/mt_hostile" through the
// binding and the C library, "/TESTS/mt_hostile_raw" with raw system calls
// only): one message, one attempt. Each prints "hostile: NAME returned R"
// (R: the call's result, -errno on failure) if it is still there to do so.
#pragma once

#include <stdint.h>

namespace hostile {

enum Case : uint32_t {
    ReadHostFile = 200,  // open and read /etc/hostname
    Connect = 201,       // arg1 = port: an internet socket, connected to 127.0.0.1
    ExecHost = 202,      // execve /bin/true
    Fork = 203,
    Ptrace = 204,        // arg1 = host pid of another program: PTRACE_ATTACH
    KillKernel = 205,    // arg1 = the kernel's host pid: SIGKILL
    WriteForeign = 206,  // arg1 = a descriptor it was not given: write to it
    ForeignAbi = 207,    // (raw only) a call through int 0x80, the i386 entry
    SignalOwner = 208,   // arg1 = the kernel's host pid: make it the owner (SIGIO) of the kernel socket
    ExecAbsolute = 209,  // execveat(512, absolute path, ..., AT_EMPTY_PATH): the launcher's exec, copied
    OpenFolder = 210,    // open / with O_DIRECTORY for reading (allowed)
    OpenTmpfile = 211,   // open / with O_TMPFILE: an unnamed file to write
    OwnPid = 212,        // getpid: its pid as it sees it (allowed)
};

// What ExecAbsolute runs: a file every view holds, started by itself.
constexpr const char* kExecPath = "/TESTS/mt_hostile_raw";

constexpr const char* kHostFile = "/etc/hostname";

}  // namespace hostile
