// The launcher's result codes (execute-file), the same on both machines;
// the shell turns them into its messages.
#pragma once

#include <stdint.h>

namespace tarn {
namespace core {

enum LaunchResult : int32_t {
    LaunchStarted = 0,
    LaunchNoSuchFile = 1,
    LaunchCannotStart = 2,  // no memory, no process slot, a failed start
    LaunchNotReadable = 3,
    // 4 and 5 are taken by shared-memory errors on the real platform.
    LaunchTooManyPrograms = 6,  // the machine runs as many programs as it allows
    LaunchNotAProgram = -1,     // not an executable of this machine
};

// A short name for logs ("started", "no such file", ...).
const char* launchResultName(int32_t result);

}  // namespace core
}  // namespace tarn
