// Starting a program from the root archive, and ending one.
#pragma once

#include <stdint.h>

#include "kernel_core/launch_result.h"
#include "process.h"

namespace kernel {

// The launcher's result codes, as the shell shows them: the kernel core's
// table under the names this kernel uses.
constexpr int32_t kStarted = tarn::core::LaunchStarted;
constexpr int32_t kNoSuchFile = tarn::core::LaunchNoSuchFile;
constexpr int32_t kCannotStart = tarn::core::LaunchCannotStart;  // no memory or no process slot
constexpr int32_t kNotReadable = tarn::core::LaunchNotReadable;
constexpr int32_t kNotAProgram = tarn::core::LaunchNotAProgram;
constexpr int32_t kNoRoom = tarn::core::LaunchTooManyPrograms;  // past a program's share of the slots

// What one program may take. The boot servers (MONITOR.BIN and the servers
// it starts before the boot is finished) and the kernel's own starts (the
// COM2 console) are not held to the child cap nor kept out of the reserve:
// the shell starts what its user types.
constexpr int kMaxLiveChildren = 16;           // live programs a program started
constexpr int kSlotsKeptForBootServers = 8;    // process slots only their starts may take
constexpr uint32_t kMaxHeapBytes = 64u << 20;  // SYS_HEAP_GROW in all

// Starts the program file at path (looked up in the root archive) with
// parent as its parent thread (THREAD_NONE for the kernel).
int32_t startProgram(const char* path, uint32_t parent, uint32_t* thread = nullptr);

// The monitor stand-in, whose SYS_BOOT_FINISHED ends the boot.
void setMonitorThread(uint32_t thread);
// 0 when caller is the monitor and the boot was not finished yet.
uint32_t markBootFinished(uint32_t caller);

// Ends the current program: frees what it holds and runs another thread.
// reason (null for a normal exit) goes to the kernel log as
// "NAME[TID] ended: REASON".
[[noreturn]] void endCurrent(int32_t status, const char* reason);

}  // namespace kernel
