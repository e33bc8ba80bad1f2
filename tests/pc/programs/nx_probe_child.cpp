// A child of nx_probe: does the one forbidden thing its parent names (runs
// a "ret" it copied onto its stack, its heap, its data or a shared region,
// or writes over its own code). The kernel must end it; should it live, it
// says so.
#include <stdint.h>

#include "platform/startup.h"
#include "tests/pc/programs/nx_messages.h"
#include "tests/pc/programs/raw_calls.h"

using namespace rawcalls;
using namespace tarn_pc;

namespace {

uint8_t data[64] = {1};

void runAt(uint8_t* at) {
    at[0] = 0xC3;  // ret
    reinterpret_cast<void (*)()>(at)();
}

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    if (!sendTo(parent, MSG_NX_HELLO)) return 2;
    MessageInfo m;
    if (!receiveFrom(m, parent, MSG_NX_KIND, 30000)) return 3;
    volatile uint8_t stack[64];
    switch (m.arg1) {
    case kRunStack: runAt(const_cast<uint8_t*>(stack)); break;
    case kRunHeap: runAt(reinterpret_cast<uint8_t*>(call(SYS_HEAP_GROW, 4096))); break;
    case kRunData: runAt(data); break;
    case kRunRegion: runAt(reinterpret_cast<uint8_t*>(call(SYS_SHARED_MAP, call(SYS_SHARED_CREATE, 4096)))); break;
    case kWriteCode: *reinterpret_cast<volatile uint8_t*>(&tarn_main) = 0xC3; break;
    default: return 4;
    }
    sendTo(parent, MSG_NX_SURVIVED, m.arg1);
    return 99;
}
