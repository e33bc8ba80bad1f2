// The int 0x80 gate as the runtime uses it: call number in EBX, arguments in
// ESI, EDI, ECX, EDX, result in EAX.
#pragma once

#include <stdint.h>

#include "pc/abi/syscalls.h"

namespace tarn_pc {

inline uint32_t systemCall(SyscallNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "b"(static_cast<uint32_t>(number)), "S"(a), "D"(b), "c"(c), "d"(d)
                     : "memory");
    return result;
}

// A call whose result is 64 bits wide (EDX high, EAX low).
inline uint64_t systemCall64(SyscallNumber number) {
    uint32_t low, high;
    __asm__ volatile("int $0x80" : "=a"(low), "=d"(high) : "b"(static_cast<uint32_t>(number)) : "memory");
    return (static_cast<uint64_t>(high) << 32) | low;
}

// SYS_SEND_RECEIVE: the receive's result, the send's in *sent (EDX).
inline uint32_t sendReceiveCall(const ExchangeRequest& request, const void* message, void* into, uint32_t* sent) {
    uint32_t result, sendResult;
    __asm__ volatile("int $0x80"
                     : "=a"(result), "=d"(sendResult)
                     : "b"(static_cast<uint32_t>(SYS_SEND_RECEIVE)), "S"(&request), "D"(message), "c"(into)
                     : "memory");
    *sent = sendResult;
    return result;
}

inline uint32_t pointerArgument(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace tarn_pc
