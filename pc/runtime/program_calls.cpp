// Program start and the kernel log through the kernel's int 0x80 gate.
#include "libc/log_print.h"
#include "pc/runtime/system_call.h"
#include "platform/kernel_transport.h"

namespace tarn_transport {

// The kernel reads the path up to its terminating 0.
int startProgram(const char* path, uint32_t, int flag) {
    return static_cast<int>(
        tarn_pc::systemCall(tarn_pc::SYS_EXECUTE_FILE, tarn_pc::pointerArgument(path), static_cast<uint32_t>(flag)));
}

// The kernel log has one gate on this machine: TARNLIBC's own call 61.
int printKernelLog(const char* text) { return tarnlibc::syscall_log_print(text); }

}  // namespace tarn_transport
