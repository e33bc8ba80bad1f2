// How the kernel starts the launcher: the plan a child carries out between
// its clone and the launcher's exec; and the waits on a program's report
// socket, start pipe and exec notification (sandbox.cpp drives them).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "machine/kernel/unique_fd.h"
#include "machine/launcher/launch_protocol.h"

namespace tarn {
namespace launch_child {

// Everything the child needs, made before the clone: the child only makes
// system calls and runs the launcher.
struct ChildPlan {
    const char* launcher = nullptr;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int from[launch::kServeLastFd + 1] = {};  // the kernel's descriptor for each of the launcher's 1..kServeLastFd
    bool mapIds = false;
    char uidMap[48] = {};
    char gidMap[48] = {};

    // In its new user namespace the child is root, which is the kernel's own
    // user and group outside it.
    void mapToSelf() {
        mapIds = true;
        snprintf(uidMap, sizeof uidMap, "0 %u 1\n", static_cast<unsigned>(geteuid()));
        snprintf(gidMap, sizeof gidMap, "0 %u 1\n", static_cast<unsigned>(getegid()));
    }
};

// A child of the kernel in new namespaces (flags), which carries out plan;
// its pid, -1 when the clone failed.
pid_t cloneChild(unsigned long flags, const ChildPlan& plan);
// Waits until fd can be read (or has hung up); false on time-out.
bool awaitReadable(int fd, uint64_t deadline);
// The one exec a confined program may make: the launcher's own, at the
// program file's descriptor, right after it handed over the listener (no
// program code has run yet). It is let through; anything else first is
// refused and the launcher ended. False when no such exec came in time.
// execFd: the descriptor that exec names (launch::kExecFd, or
// launch::kProgramFd where the filter was loaded ahead of the start).
bool allowProgramExec(int listener, pid_t programPid, int execFd, uint64_t deadline);
// Waits until the start pipe's other ends are all closed (the program file
// runs, or every holder ended); false on time-out.
bool awaitStart(int pipeFd, uint64_t deadline);
// The next report without waiting; kind 0 when there is none. The socket
// passes credentials: sender is the sending process's pid as the kernel sees it.
launch::Report takeReport(int fd, UniqueFd* passedFd, bool peek = false, pid_t* sender = nullptr);
// Kills a child of the kernel and waits for it.
void endChild(pid_t pid);

}  // namespace launch_child
}  // namespace tarn
