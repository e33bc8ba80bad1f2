// A child of port_guard: asks for port access, then reads the one port its
// parent names. The kernel must end it for a port that is the kernel's;
// should it live, it tells its parent so and exits with status 99. It only
// ever reads, so a port left open by mistake is not harmed.
#include <stdint.h>
#include <string.h>

#include "pc/abi/syscalls.h"
#include "platform/message_info.h"
#include "platform/startup.h"
#include "tests/pc/programs/port_guard_messages.h"

namespace {

using namespace tarn_pc;

uint32_t call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    uint32_t result;
    __asm__ volatile("int $0x80" : "=a"(result) : "b"(number), "S"(a), "D"(b), "c"(c), "d"(d) : "memory");
    return result;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

bool sendTo(uint32_t thread, uint32_t code, uint32_t arg1, uint32_t arg2 = 0) {
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = code;
    m.arg1 = arg1;
    m.arg2 = arg2;
    return call(SYS_SEND, thread, address(&m)) == 0;
}

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    if (parent == THREAD_NONE || !sendTo(parent, MSG_GUARD_HELLO, 0)) return 2;
    MessageInfo m;
    if (call(SYS_RECEIVE_FROM, address(&m), parent, MSG_GUARD_PORT, 30000) != 0) return 3;
    if (call(SYS_GET_IO) != 0) return 4;
    const uint16_t port = static_cast<uint16_t>(m.arg1);
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    sendTo(parent, MSG_GUARD_SURVIVED, port, value);
    return 99;
}
