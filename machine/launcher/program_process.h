// A program's process after its start came: its descriptors, limits and
// capabilities, the system-call filter and the program file's exec; and its
// supervisor, the first process of the program's PID namespace, which
// reports how the program ended.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "machine/launcher/syscall_filter.h"

namespace tarn {
namespace launch {

// A program's pid in its own PID namespace: the supervisor's first child.
constexpr pid_t kProgramPid = 2;

// The filters, made once by a launcher whose programs all have pid
// kProgramPid in their own PID namespaces (not made with the filter alone:
// each program then makes its own).
struct MadeFilters {
    CompiledFilters filters;
    bool made = false;
    bool notifications = false;  // the host allows the filter's notifications
};
MadeFilters& madeFilters();

// Drops every capability while the process waits for its start (what fails
// is tried again, and reported, at the start).
void dropCapabilitiesAhead();

// What failed (with the error's text when error is not 0) goes to the
// kernel on the report socket; the process ends.
[[noreturn]] void failStart(const std::string& what, int error);

// With the start's descriptors at 1..kLastFd: the program's limits,
// capabilities and filter, then its file run.
[[noreturn]] void becomeProgram(const char* argv0, uint64_t memoryBytes);

// Whether this process (a program's, made ahead) can load its filter before
// its start: the filters are made for its pid, with notifications.
bool canFilterAhead();
// Loads the filter ahead and tells the kernel on waitFd (its listener); then
// takes the start there and runs the program file. See kFilterAfterStart.
[[noreturn]] void startFilteredAhead(int waitFd, uint64_t memoryBytes);

// Waits for the program and reports how it ended.
[[noreturn]] void superviseProgram(pid_t program);

}  // namespace launch
}  // namespace tarn
