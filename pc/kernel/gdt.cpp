/*
 * Builds the segment table and the task-state segment, and loads both into the processor.
 * initializeGdt must run first, because it clears the task state and would wipe a stack or closed
 * ports set earlier. Afterwards the other functions only change fields in memory, which the
 * processor consults when a program is interrupted or uses a port, so nothing has to be reloaded.
 */
#include "gdt.h"

#include <stddef.h>

#include "text.h"
#include "message_path.h"

namespace kernel {

namespace {

// The processor fixes this layout: the fields before the map take 104 bytes, and packing keeps
// them at their offsets.
struct __attribute__((packed)) TaskState {
    uint32_t link;
    uint32_t esp0;
    uint32_t ss0;
    uint32_t unused[22];
    uint16_t trap;
    uint16_t ioMapBase;
    // A clear bit allows its port, a set one refuses it. The byte after the
    // map ends it.
    uint8_t ioMap[8192];
    uint8_t ioMapEnd;
};

struct __attribute__((packed)) TablePointer {
    uint16_t limit;
    uint32_t base;
};

MESSAGE_PATH_TABLE(2) uint64_t gdt[6];
MESSAGE_PATH_TABLE(3) TaskState taskState __attribute__((aligned(16)));

// A base beyond the segment's limit: the processor finds no map and refuses
// every port to ring 3.
constexpr uint16_t kNoPortMap = sizeof(TaskState) + 1;

// Scatters base and limit over the descriptor's split fields. Base 0, limit 0xFFFFF, access 0x9A
// and flags 0xC give 0x00CF9A000000FFFF.
uint64_t descriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
    uint64_t d = limit & 0xFFFFu;
    d |= static_cast<uint64_t>(base & 0xFFFFFFu) << 16;
    d |= static_cast<uint64_t>(access) << 40;
    d |= static_cast<uint64_t>((limit >> 16) & 0xFu) << 48;
    d |= static_cast<uint64_t>(flags & 0xFu) << 52;
    d |= static_cast<uint64_t>(base >> 24) << 56;
    return d;
}

}  // namespace

void initializeGdt() {
    gdt[0] = 0;
    gdt[1] = descriptor(0, 0xFFFFF, 0x9A, 0xC);  // kernel code
    gdt[2] = descriptor(0, 0xFFFFF, 0x92, 0xC);  // kernel data
    gdt[3] = descriptor(0, 0xFFFFF, 0xFA, 0xC);  // user code
    gdt[4] = descriptor(0, 0xFFFFF, 0xF2, 0xC);  // user data
    memset(&taskState, 0, sizeof taskState);
    taskState.ss0 = kKernelData;
    taskState.ioMapBase = kNoPortMap;
    taskState.ioMapEnd = 0xFF;
    // With flags 0 the limit counts bytes, and it is the last valid offset, hence the size minus
    // one.
    gdt[5] = descriptor(reinterpret_cast<uint32_t>(&taskState), sizeof(TaskState) - 1, 0x89, 0x0);

    TablePointer p{sizeof gdt - 1, reinterpret_cast<uint32_t>(gdt)};
    // A mov cannot load cs, so the far jump does it. ltr looks its selector up in the new table
    // and must follow lgdt.
    __asm__ volatile(
        "lgdt %0\n"
        "ljmp %1, $1f\n"
        "1:\n"
        "mov %2, %%ax\n"
        "mov %%ax, %%ds\n"
        "mov %%ax, %%es\n"
        "mov %%ax, %%fs\n"
        "mov %%ax, %%gs\n"
        "mov %%ax, %%ss\n"
        "ltr %w3\n"
        :
        : "m"(p), "i"(kKernelCode), "i"(kKernelData), "r"(static_cast<uint32_t>(kTaskState))
        : "eax", "memory");
}

MESSAGE_PATH void setKernelStack(uint32_t top) { taskState.esp0 = top; }

void closePorts(uint16_t first, uint16_t last) {
    // The counter is wider than the arguments: a 16-bit one would wrap at a last port of 65535 and
    // never end. Port 100 is bit 4 of byte 12.
    for (uint32_t port = first; port <= last; ++port)
        taskState.ioMap[port / 8] |= static_cast<uint8_t>(1u << (port % 8));
}

MESSAGE_PATH void setPortAccess(bool allowed) {
    taskState.ioMapBase = allowed ? static_cast<uint16_t>(offsetof(TaskState, ioMap)) : kNoPortMap;
}

}  // namespace kernel
