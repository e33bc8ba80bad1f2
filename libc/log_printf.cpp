// logprintf: formatted text to the kernel log, within a fixed buffer.
#include "libc/format.h"
#include "libc/log_print.h"

namespace tarnlibc {

namespace {

constexpr int kLogBufferSize = 512;

}  // namespace

void vlogprintf(const char* format, va_list args) {
    char buffer[kLogBufferSize + 1];
    const int length = vsnprintf(buffer, sizeof buffer, format, args);
    if (length > kLogBufferSize) syscall_log_print("logprintf:overflow");
    syscall_log_print(buffer);
}

void logprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogprintf(format, args);
    va_end(args);
}

}  // namespace tarnlibc
