// Printing to the kernel log.
#pragma once

#include <stdarg.h>

namespace tarnlibc {

// System call 61: hands a NUL-terminated text to the kernel's log printer.
// Returns what the kernel answers.
int syscall_log_print(const char* text);

// Formats as sprintf into a 512-character buffer and sends it to the kernel
// log. A longer text is announced with "logprintf:overflow" and cut to 512.
void logprintf(const char* format, ...);
void vlogprintf(const char* format, va_list args);

}  // namespace tarnlibc
