// Port access after SYS_GET_IO leaves the kernel its own ports. port_guard
// reads what must stay open (the keyboard controller's status, the PCI
// configuration of the host bridge), then has one child read each port the
// kernel keeps (the first and last of each range) and checks that the
// kernel ended every one of them for it.
#include <stdint.h>
#include <stdio.h>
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

uint8_t readByte(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

// The kernel's ports, by their use; each is tried at both ends.
struct KernelPorts {
    uint16_t first, last;
    const char* what;
};

const KernelPorts kKernelPorts[] = {
    {0x0000, 0x000F, "DMA controller 1"},
    {0x0020, 0x0021, "master PIC"},
    {0x0040, 0x0043, "PIT"},
    {0x0070, 0x0071, "CMOS"},
    {0x0080, 0x008F, "DMA page registers"},
    {0x0092, 0x0092, "system control port A"},
    {0x00A0, 0x00A1, "slave PIC"},
    {0x00B2, 0x00B2, "APM control"},
    {0x00C0, 0x00DF, "DMA controller 2"},
    {0x01CE, 0x01CF, "VBE index and data"},
    {0x02F8, 0x02FF, "COM2"},
    {0x03F8, 0x03FF, "COM1"},
    {0x0604, 0x0604, "ACPI power control"},
};

const char kChild[] = "/TESTS/port_guard_child";

// A send to an ended thread fails: that is how its end shows here.
bool waitEnded(uint32_t child) {
    MessageInfo m;
    for (int i = 0; i < 1500; ++i) {
        memset(&m, 0, sizeof m);
        if (call(SYS_SEND, child, address(&m)) != 0) return true;
        call(SYS_RECEIVE_FROM, address(&m), child, MSG_GUARD_SURVIVED, 20);
    }
    return false;
}

// Whether the kernel ended a child for reading the port; "survived" and
// "lost" say what else happened.
const char* tryPort(uint16_t port) {
    if (call(SYS_EXECUTE_FILE, address(kChild), 0) != 0) return "lost (no child)";
    MessageInfo m;
    if (call(SYS_RECEIVE_FROM, address(&m), THREAD_NONE, MSG_GUARD_HELLO, 30000) != 0) return "lost (no hello)";
    const uint32_t child = m.from;
    memset(&m, 0, sizeof m);
    m.code = MSG_GUARD_PORT;
    m.arg1 = port;
    if (call(SYS_SEND, child, address(&m)) != 0) return "lost (child gone)";
    if (!waitEnded(child)) return "lost (child did not end)";
    memset(&m, 0, sizeof m);
    return call(SYS_RECEIVE_FROM, address(&m), child, MSG_GUARD_SURVIVED, 0) == 0 ? "survived" : "closed";
}

}  // namespace

int tarn_main(List<char*>*) {
    if (call(SYS_GET_IO) != 0) {
        printf("port_guard: no port access\n");
        return 1;
    }
    // Open: the controller's status, and the host bridge's vendor and device.
    const uint8_t status = readByte(0x64);
    uint32_t id;
    __asm__ volatile("outl %0, %1" : : "a"(0x80000000u), "Nd"(static_cast<uint16_t>(0xCF8)));
    __asm__ volatile("inl %1, %0" : "=a"(id) : "Nd"(static_cast<uint16_t>(0xCFC)));
    __asm__ volatile("outl %0, %1" : : "a"(0u), "Nd"(static_cast<uint16_t>(0xCF8)));
    printf("port_guard: open: keyboard controller status %x, PCI 00:00.0 id %x\n", status, id);

    int tried = 0, closed = 0;
    for (const KernelPorts& k : kKernelPorts) {
        for (int end = 0; end < 2; ++end) {
            if (end == 1 && k.last == k.first) break;  // a range of one port
            const uint16_t port = end == 0 ? k.first : k.last;
            const char* result = tryPort(port);
            ++tried;
            if (strcmp(result, "closed") == 0)
                ++closed;
            else
                printf("port_guard: port %x (%s): %s\n", port, k.what, result);
        }
    }
    printf("port_guard: done: %d of %d kernel ports closed\n", closed, tried);
    return 0;
}
