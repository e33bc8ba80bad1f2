// System call 61 on the 32-bit machine itself: software interrupt 0x80 with
// the call number in EBX and the text's address in ESI; the kernel's answer
// comes back in EAX.
#include "libc/log_print.h"

#if !defined(__i386__)
#error "the int 0x80 system call is for the 32-bit build only"
#endif

namespace tarnlibc {

namespace {

constexpr int SYSCALL_LOG_PRINT = 61;

}  // namespace

int syscall_log_print(const char* text) {
    int result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(SYSCALL_LOG_PRINT), "S"(text) : "memory");
    return result;
}

}  // namespace tarnlibc
