// Writes a mebibyte of console lines in one system call ("flood NNNNNN",
// 13 bytes each), far more than the console queue holds: the kernel must
// take what fits, cut the rest with a marker and return at once instead of
// holding the machine while COM1 sends it all. Then, once the queue has
// drained, one line of its own.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "platform/startup.h"

namespace {

using namespace tarn_pc;

constexpr uint32_t kLineBytes = 13;
constexpr uint32_t kLines = (1u << 20) / kLineBytes;
char flood[kLines * kLineBytes];

uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(number), "S"(a), "D"(b), "c"(c), "d"(d) : "memory");
    return result;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int tarn_main(List<char*>*) {
    for (uint32_t i = 0; i < kLines; ++i) {
        char* line = flood + i * kLineBytes;
        memcpy(line, "flood ", 6);
        for (uint32_t k = 0, n = i; k < 6; ++k, n /= 10) line[11 - k] = static_cast<char>('0' + n % 10);
        line[12] = '\n';
    }
    const uint32_t result = call(SYS_CONSOLE_WRITE, address(flood), sizeof flood);
    // A while for the queue to drain, so that the last line is not cut too.
    MessageInfo m;
    call(SYS_RECEIVE_FROM, address(&m), THREAD_NONE, 0x7E21, 500);
    printf("console_flood: one write of %u bytes gave %u\n", static_cast<uint32_t>(sizeof flood), result);
    return 0;
}
