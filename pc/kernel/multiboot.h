// What the boot loader hands over (Multiboot 1): the memory map, the kernel's
// command line and the root archive module. Copied out at boot, before the
// page allocator may reuse the loader's memory.
#pragma once

#include <stdint.h>

namespace kernel {

constexpr uint32_t kMultibootLoaderMagic = 0x2BADB002u;

struct MemoryRange {
    uint64_t base;
    uint64_t length;
};

struct BootInfo {
    static constexpr int kMaxRanges = 32;
    MemoryRange ranges[kMaxRanges];  // usable RAM only
    int rangeCount = 0;
    uint32_t moduleStart = 0;  // the root archive; 0 when none was passed
    uint32_t moduleEnd = 0;
    char commandLine[128] = {};
};

// false when the loader is not a Multiboot one.
bool readBootInfo(uint32_t magic, uint32_t infoAddress, BootInfo& out);

}  // namespace kernel
