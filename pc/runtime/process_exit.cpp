// The end of a program: the functions registered to run at exit (the
// compiler registers static objects' destructors), the console's last
// line, then the kernel's exit call.
#include <stdlib.h>

#include "pc/runtime/console_output.h"
#include "pc/runtime/system_call.h"

namespace {

struct ExitFunction {
    void (*function)(void*);
    void* argument;
};

constexpr int kMaxExitFunctions = 64;
ExitFunction exitFunctions[kMaxExitFunctions];
int exitFunctionCount = 0;

}  // namespace

extern "C" {

// The one image of a static program.
void* __dso_handle = &__dso_handle;

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (exitFunctionCount == kMaxExitFunctions) return 1;
    exitFunctions[exitFunctionCount++] = ExitFunction{function, argument};
    return 0;
}

void exit(int status) {
    // Latest first; a function that registers another still gets it run.
    while (exitFunctionCount > 0) {
        const ExitFunction f = exitFunctions[--exitFunctionCount];
        f.function(f.argument);
    }
    tarn_pc::consoleFlush();
    for (;;) tarn_pc::systemCall(tarn_pc::SYS_EXIT, static_cast<uint32_t>(status));
}

}  // extern "C"
