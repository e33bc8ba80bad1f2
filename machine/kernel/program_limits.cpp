/*
 * Parses the memory limit and applies or explains what a program may take of the host. One part
 * acts on processes through their priority and out-of-memory score; the other judges a wait status
 * after the end, to tell a lack of memory from other failures.
 */
#include "machine/kernel/program_limits.h"

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/kernel/unique_fd.h"
#include "machine/launcher/launch_protocol.h"
#include "machine/tarnapi/kernel_protocol.h"

namespace tarn {

bool parseMemorySize(const std::string& text, uint64_t& bytes) {
    // strtoull would accept leading spaces and a minus sign, turning "-1" into a huge number, so
    // the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    unsigned shift = 0;
    const std::string unit = end;
    if (unit == "K" || unit == "KiB")
        shift = 10;
    else if (unit == "M" || unit == "MiB")
        shift = 20;
    else if (unit == "G" || unit == "GiB")
        shift = 30;
    else if (!unit.empty())
        return false;
    // At least 16 MiB (a program's libraries alone take some), at most 1 TiB.
    if (value == 0 || value > (1ull << 40) >> shift) return false;
    // The shift cannot overflow, as value was compared with 1 TiB shifted down by the unit: for G
    // that is 1024, so "1024G" passes and "1025G" does not. A number too large for strtoull comes
    // back as its maximum and fails there too.
    const uint64_t result = static_cast<uint64_t>(value) << shift;
    if (result < (16ull << 20)) return false;
    bytes = result;
    return true;
}

void lowerProgramPriority(pid_t pid) {
    // Any process may move itself or its own children down to the idle
    // class; nice 19 too, so the fallback needs no privilege either.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kProgramNice);
    // SCHED_IDLE takes a priority of 0. Both results are ignored: if this call is refused, the
    // nice value set before it remains.
    const sched_param none{};
    sched_setscheduler(pid, SCHED_IDLE, &none);
}

bool setOwnOomScore(int score) {
    const UniqueFd fd(open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    char text[16];
    const int n = snprintf(text, sizeof text, "%d", score);
    return write(fd.get(), text, static_cast<size_t>(n)) == n;
}

std::string programLimitsLine(const ProgramLimits& limits, bool kernelShielded) {
    const std::string memory = launch::sanitizerBuild()
                                   ? "no memory limit (the sanitizer runtime reserves too much)"
                                   : "a " + std::to_string(limits.memoryBytes >> 20) + " MiB memory limit";
    return "programs run with " + memory +
           ", at a CPU priority below the kernel, the display and the boot servers, with at "
           "most " +
           std::to_string(limits.maxChildren) +
           " live programs each; the host ends programs first "
           "when memory runs out" +
           (kernelShielded ? ", the kernel last" : " (it does not let the kernel go last)");
}

bool endedOutOfMemory(int waitStatus, uint64_t peakResidentBytes, uint64_t limitBytes) {
    // A limit of 0 leaves nothing to compare the peak with.
    if (!WIFSIGNALED(waitStatus) || limitBytes == 0) return false;
    const int sig = WTERMSIG(waitStatus);
    if (sig != SIGKILL && sig != SIGABRT && sig != SIGSEGV && sig != SIGBUS) return false;
    // Dividing first avoids overflow. For 256 MiB the threshold is 241591905 bytes, about 230 MiB.
    return peakResidentBytes >= limitBytes / 10 * 9;
}

bool endedAsReportedOutOfMemory(int waitStatus) {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == proto::kOutOfMemoryExitStatus;
}

}  // namespace tarn
