/*
 * Looks a launch code up in a small fixed table to get its name for logs.
 */
#include "kernel_core/launch_result.h"

namespace tarn {
namespace core {

namespace {

struct ResultName {
    int32_t result;
    const char* name;
};

constexpr ResultName kNames[] = {
    {LaunchStarted, "started"},
    {LaunchNoSuchFile, "no such file"},
    {LaunchCannotStart, "cannot start"},
    {LaunchNotReadable, "not readable"},
    {LaunchTooManyPrograms, "too many programs"},
    {LaunchNotAProgram, "not a program"},
};

}  // namespace

const char* launchResultName(int32_t result) {
    for (const ResultName& n : kNames)
        if (n.result == result) return n.name;
    // Codes with no row, such as 4 and 5, end here, so the caller always gets a printable string.
    return "unknown result";
}

}  // namespace core
}  // namespace tarn
