/*
 * Turns the boot loader's information block into the BootInfo the rest of the kernel reads. A part
 * is taken only when its bit in flags says the loader filled it in; otherwise the field keeps the
 * value it had. The loader's 32-bit addresses are used directly as pointers, so they must be
 * readable at those same addresses when this runs.
 */
#include "multiboot.h"

#include "text.h"

namespace kernel {

namespace {

struct MultibootInfo {
    uint32_t flags;
    uint32_t memLower;
    uint32_t memUpper;
    uint32_t bootDevice;
    uint32_t commandLine;
    uint32_t moduleCount;
    uint32_t moduleAddress;
    uint32_t symbols[4];
    uint32_t mmapLength;
    uint32_t mmapAddress;
};

struct MultibootModule {
    uint32_t start;
    uint32_t end;
    uint32_t name;
    uint32_t reserved;
};

struct __attribute__((packed)) MultibootMmapEntry {
    uint32_t size;
    uint64_t base;
    uint64_t length;
    uint32_t type;
};

enum : uint32_t { kHasMemory = 1u << 0, kHasCommandLine = 1u << 2, kHasModules = 1u << 3, kHasMmap = 1u << 6 };
constexpr uint32_t kUsableRam = 1;

}  // namespace

bool readBootInfo(uint32_t magic, uint32_t infoAddress, BootInfo& out) {
    if (magic != kMultibootLoaderMagic || infoAddress == 0) return false;
    const auto* info = reinterpret_cast<const MultibootInfo*>(infoAddress);
    if (info->flags & kHasMmap) {
        uint32_t at = info->mmapAddress;
        const uint32_t end = info->mmapAddress + info->mmapLength;
        while (at < end && out.rangeCount < BootInfo::kMaxRanges) {
            const auto* e = reinterpret_cast<const MultibootMmapEntry*>(at);
            if (e->type == kUsableRam && e->length > 0) out.ranges[out.rangeCount++] = MemoryRange{e->base, e->length};
            // size does not count its own 4 bytes: an entry with size 20 takes 24 bytes.
            at += e->size + 4;
        }
    } else if (info->flags & kHasMemory) {
        // memUpper counts KiB from 1 MiB up: 64512 gives 63 MiB, so RAM ends at 64 MiB. Widening
        // first keeps the product from overflowing 32 bits.
        out.ranges[out.rangeCount++] = MemoryRange{0x100000u, static_cast<uint64_t>(info->memUpper) * 1024u};
    }
    if ((info->flags & kHasModules) && info->moduleCount > 0) {
        const auto* m = reinterpret_cast<const MultibootModule*>(info->moduleAddress);
        // Only the first module's bounds are kept, not its bytes, so its pages have to stay
        // reserved.
        out.moduleStart = m->start;
        out.moduleEnd = m->end;
    }
    if ((info->flags & kHasCommandLine) && info->commandLine != 0)
        copyText(out.commandLine, sizeof out.commandLine, reinterpret_cast<const char*>(info->commandLine));
    return true;
}

}  // namespace kernel
