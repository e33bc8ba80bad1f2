// A system call straight through the int 0x80 gate, for test programs that
// go around the runtime.
#pragma once

#include <stdint.h>

namespace tarn_pc_test {

inline uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(number), "S"(a), "D"(b), "c"(c), "d"(d) : "memory");
    return result;
}

inline uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace tarn_pc_test
