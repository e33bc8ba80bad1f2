#include "pc/runtime/console_output.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "libc/format.h"
#include "pc/runtime/system_call.h"

namespace tarn_pc {

namespace {

// Output is held until a line is complete, so that the kernel gets whole
// lines in one call where they fit.
constexpr size_t kBufferSize = 256;
char pending[kBufferSize];
size_t pendingLength = 0;

void handOver(const char* text, size_t length) {
    if (length > 0) systemCall(SYS_CONSOLE_WRITE, pointerArgument(text), static_cast<uint32_t>(length));
}

}  // namespace

void consoleFlush() {
    handOver(pending, pendingLength);
    pendingLength = 0;
}

void consoleWrite(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        pending[pendingLength++] = text[i];
        if (text[i] == '\n' || pendingLength == kBufferSize) consoleFlush();
    }
}

}  // namespace tarn_pc

extern "C" int printf(const char* format, ...) {
    char local[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = tarnlibc::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    if (static_cast<size_t>(length) < sizeof local) {
        tarn_pc::consoleWrite(local, static_cast<size_t>(length));
    } else {
        // Too long for the stack: format once more into a block that fits.
        char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (text != nullptr) {
            tarnlibc::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
            tarn_pc::consoleWrite(text, static_cast<size_t>(length));
            free(text);
        } else {
            tarn_pc::consoleWrite(local, sizeof local - 1);
        }
    }
    va_end(again);
    return length;
}
