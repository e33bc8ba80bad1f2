#include "pc/runtime/console_output.h"

#include <stdarg.h>
#include <stdio.h>

#include "pc/runtime/print_format.h"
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
    va_list args;
    va_start(args, format);
    const int count = tarn_pc::formatPrint(
        [](void*, const char* text, size_t length) { tarn_pc::consoleWrite(text, length); }, nullptr, format, args);
    va_end(args);
    return count;
}
