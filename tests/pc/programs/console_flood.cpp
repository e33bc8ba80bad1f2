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
#include "tests/pc/programs/int80_call.h"

namespace {

using namespace tarn_pc;
using tarn_pc_test::address;
using tarn_pc_test::call;

constexpr uint32_t kLineBytes = 13;
constexpr uint32_t kLines = (1u << 20) / kLineBytes;
char flood[kLines * kLineBytes];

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
