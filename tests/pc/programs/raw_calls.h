// The kernel's system calls as the hostile test programs make them: straight
// through int 0x80, with any arguments, and a message of one code.
#pragma once

#include <stdint.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "tests/pc/programs/int80_call.h"

namespace rawcalls {

using tarn_pc_test::address;
using tarn_pc_test::call;

inline bool sendTo(uint32_t thread, uint32_t code, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = code;
    m.arg1 = arg1;
    m.arg2 = arg2;
    return call(tarn_pc::SYS_SEND, thread, address(&m)) == 0;
}

// A message of code from thread (THREAD_NONE: anyone) within ms; false when none came.
inline bool receiveFrom(MessageInfo& m, uint32_t thread, uint32_t code, uint32_t ms) {
    return call(tarn_pc::SYS_RECEIVE_FROM, address(&m), thread, code, ms) == 0;
}

// Waits until thread has ended (a send to it fails), at most about ms.
inline bool waitEnded(uint32_t thread, uint32_t ms) {
    constexpr uint32_t kProbe = 0x7E00;  // a code nobody waits for
    for (uint32_t waited = 0; waited <= ms; waited += 20) {
        if (!sendTo(thread, kProbe)) return true;
        MessageInfo m;
        receiveFrom(m, thread, kProbe, 20);  // nothing comes: a 20 ms pause
    }
    return false;
}

[[noreturn]] inline void waitForever() {
    for (;;) {
        MessageInfo m;
        call(tarn_pc::SYS_RECEIVE, address(&m), 0xFFFFFFFFu);
    }
}

}  // namespace rawcalls
