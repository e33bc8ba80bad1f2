// What one program may take of the host: its memory (a data limit set by
// the launcher), its share of the CPU (programs run below the kernel, the
// display and the boot servers) and its place in the host's choice of what
// to end when memory runs out (programs first, the machine last).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace tarn {

struct ProgramLimits {
    static constexpr uint64_t kDefaultMemory = 256ull << 20;
    static constexpr int kDefaultMaxChildren = 64;

    uint64_t memoryBytes = kDefaultMemory;  // --program-memory SIZE
    int maxChildren = kDefaultMaxChildren;  // --max-children N: live programs a program may have started
};

// The host's out-of-memory scores (oom_score_adj): the kernel is ended last,
// the display before it, programs first.
constexpr int kKernelOomScore = -1000;
constexpr int kDisplayOomScore = -500;
constexpr int kProgramOomScore = 1000;

// The CPU priority of programs (not the boot servers): the host's idle
// class, so that the kernel, the display and the boot servers, woken, take
// the CPU from a busy program at once, where at nice 19 they would first
// wait out its time slice (with 500 spinning programs a typed start took
// twice as long). Programs stay in the kernel's session (see
// sandbox_child.cpp), so on a host busy with other work they share the
// machine's part of it, as at nice 19. Among themselves they share evenly.
// Where the host refuses the idle class, nice 19.
constexpr int kProgramNice = 19;

// Puts a started program (after its own exec, never its launcher before
// it: a launcher at the idle class among busy programs would take seconds
// to start the next one) below the kernel, the display and the boot servers.
void lowerProgramPriority(pid_t pid);

// "256M", "1G", "65536" (bytes), "512K": the bytes, or false.
bool parseMemorySize(const std::string& text, uint64_t& bytes);

// Sets this process's oom_score_adj; false where the host does not let it
// go this low (lowering needs a privilege).
bool setOwnOomScore(int score);

// The kernel log's line on these limits; kernelShielded: the kernel could
// put itself last for the host's out-of-memory choice.
std::string programLimitsLine(const ProgramLimits& limits, bool kernelShielded);

// A program that ended by a signal having used at least this share of its
// memory limit ended for want of memory: the rule for programs that could
// not say so (a stack overflow, a failed malloc left unchecked).
bool endedOutOfMemory(int waitStatus, uint64_t peakResidentBytes, uint64_t limitBytes);

// A program that told the kernel its allocation failed ended as it then
// does (the status its library exits with), not some other way later.
bool endedAsReportedOutOfMemory(int waitStatus);

}  // namespace tarn
