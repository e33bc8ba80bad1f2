/*
 * Hands out physical pages by first fit over a bitmap. Setup marks everything used, frees what the
 * memory map lists, then takes back the pages that must stay untouched. From then on freeCount
 * equals the number of clear bits, and searchFrom is a hint for where to begin looking.
 */
#include "physical_memory.h"

#include "text.h"

extern "C" char _kernel_start[];
extern "C" char _kernel_end[];

namespace kernel {

namespace {

constexpr uint32_t kPages = kPhysicalLimit / kPageSize;
uint32_t usedBits[kPages / 32];  // 1 = not free
uint32_t freeCount = 0;
uint32_t searchFrom = 0;

bool used(uint32_t page) { return usedBits[page / 32] & (1u << (page % 32)); }
void setUsed(uint32_t page) { usedBits[page / 32] |= 1u << (page % 32); }
void setFree(uint32_t page) { usedBits[page / 32] &= ~(1u << (page % 32)); }

void reserve(uint32_t start, uint32_t end) {
    // Rounds outward, so a page that is only partly covered is reserved too. Skipping pages
    // already used keeps overlapping areas from being subtracted twice.
    for (uint32_t page = start / kPageSize; page < (end + kPageSize - 1) / kPageSize && page < kPages; ++page) {
        if (!used(page)) {
            setUsed(page);
            --freeCount;
        }
    }
}

}  // namespace

void initializePhysicalMemory(const BootInfo& boot) {
    memset(usedBits, 0xFF, sizeof usedBits);
    for (int i = 0; i < boot.rangeCount; ++i) {
        const uint64_t base = boot.ranges[i].base;
        const uint64_t end = base + boot.ranges[i].length;
        // Rounds inward, so only whole pages become free: base 0x1800 starts at page 2, and an end
        // of 0x9FC00 stops before page 159.
        uint64_t first = (base + kPageSize - 1) / kPageSize;
        uint64_t last = end / kPageSize;
        if (last > kPages) last = kPages;
        for (uint64_t page = first; page < last; ++page) {
            if (used(static_cast<uint32_t>(page))) {
                setFree(static_cast<uint32_t>(page));
                ++freeCount;
            }
        }
    }
    // This also keeps page 0 from being handed out, which lets address 0 mean failure.
    reserve(0, 0x100000);
    reserve(reinterpret_cast<uint32_t>(_kernel_start), reinterpret_cast<uint32_t>(_kernel_end));
    if (boot.moduleStart != 0) reserve(boot.moduleStart, boot.moduleEnd);
}

uint32_t allocatePage() { return allocatePages(1); }

uint32_t allocatePages(uint32_t count) {
    if (count == 0 || count > freeCount) return 0;
    // The second pass starts at 0 and finds runs that lie before searchFrom or reach across it.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t run = 0;
        const uint32_t from = pass == 0 ? searchFrom : 0;
        for (uint32_t page = from; page < kPages; ++page) {
            if (run == 0 && (usedBits[page / 32] == 0xFFFFFFFFu) && page % 32 == 0) {
                // With the loop's own increment this steps over a full word of 32 used pages.
                page += 31;
                continue;
            }
            run = used(page) ? 0 : run + 1;
            if (run == count) {
                const uint32_t first = page + 1 - count;
                for (uint32_t p = first; p <= page; ++p) setUsed(p);
                freeCount -= count;
                searchFrom = page + 1;
                memset(reinterpret_cast<void*>(first * kPageSize), 0, count * kPageSize);
                return first * kPageSize;
            }
        }
    }
    return 0;
}

void freePage(uint32_t address) { freePages(address, 1); }

void freePages(uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t page = address / kPageSize + i;
        // Skipping pages that are already free keeps freeCount right when one is freed twice.
        if (page >= kPages || !used(page)) continue;
        setFree(page);
        ++freeCount;
        if (page < searchFrom) searchFrom = page;
    }
}

uint32_t freePageCount() { return freeCount; }

}  // namespace kernel
