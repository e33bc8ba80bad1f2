// Writes to the kernel log through TARNLIBC: logprintf, and its system call
// on its own.
#include <stdio.h>

#include "libc/log_print.h"
#include "platform/startup.h"

int tarn_main(List<char*>*) {
    tarnlibc::logprintf("log_writer: %d + %d = %d through %s", 2, 3, 5, "TARNLIBC");
    const int result = tarnlibc::syscall_log_print("log_writer: system call 61 itself");
    printf("log_writer: syscall_log_print gave %d\n", result);
    return 0;
}
