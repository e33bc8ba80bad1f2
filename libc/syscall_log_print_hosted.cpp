// System call 61 on the Tarn machine: the hosted System API carries the
// text to the machine's kernel log.
#include "libc/log_print.h"
#include "platform/kernel_log.h"

namespace tarnlibc {

int syscall_log_print(const char* text) { return tarnapi_kernel_log_print(text); }

}  // namespace tarnlibc
