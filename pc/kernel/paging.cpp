/*
 * Builds the kernel's page directory, turns paging on, and manages the two-level tables of the
 * programs' address spaces. A directory is named by its physical address, which the kernel can
 * also use as a pointer because low memory is mapped onto itself. New spaces copy the kernel's
 * entries, so kernel code and data stay reachable whichever directory is loaded.
 */
#include "paging.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "physical_memory.h"
#include "text.h"

namespace kernel {

namespace {

constexpr uint32_t kEntries = 1024;
constexpr uint32_t kKernelEntries = tarn_pc::USER_BASE >> 22;
constexpr uint32_t kFrameMask = 0xFFFFF000u;

uint32_t kernelPd[kEntries] __attribute__((aligned(4096)));

// Masking off the flag bits lets this take a directory entry as well as a plain directory address.
uint32_t* table(uint32_t address) { return reinterpret_cast<uint32_t*>(address & kFrameMask); }

}  // namespace

void initializePaging() {
    for (uint32_t i = 0; i < kEntries; ++i)
        kernelPd[i] = i < kKernelEntries ? (i << 22) | kPagePresent | kPageWritable | kPageLarge : 0;
    // Large pages must be enabled and CR3 loaded before CR0 turns paging on, since the next
    // instruction is already fetched through kernelPd.
    writeCr4(readCr4() | (1u << 4));  // 4 MiB pages
    writeCr3(reinterpret_cast<uint32_t>(kernelPd));
    writeCr0(readCr0() | 0x80000000u | (1u << 16));  // paging, and ring 0 honours read-only pages
}

uint32_t kernelDirectory() { return reinterpret_cast<uint32_t>(kernelPd); }

uint32_t createAddressSpace() {
    const uint32_t pd = allocatePage();
    if (pd == 0) return 0;
    // The entries above these are already 0, because allocatePage clears the page.
    memcpy(table(pd), kernelPd, kKernelEntries * sizeof(uint32_t));
    return pd;
}

void destroyAddressSpace(uint32_t directory) {
    uint32_t* pd = table(directory);
    // Starting above the kernel's entries keeps the shared ones out of the freeing.
    for (uint32_t i = kKernelEntries; i < kEntries; ++i) {
        if (!(pd[i] & kPagePresent)) continue;
        uint32_t* pt = table(pd[i]);
        for (uint32_t j = 0; j < kEntries; ++j)
            if ((pt[j] & kPagePresent) && !(pt[j] & kPageBorrowed)) freePage(pt[j] & kFrameMask);
        freePage(pd[i] & kFrameMask);
    }
    freePage(directory);
}

bool mapPage(uint32_t directory, uint32_t virt, uint32_t phys, uint32_t flags) {
    uint32_t* pd = table(directory);
    // For example, 0x40403000 gives directory index 257 and table index 3.
    const uint32_t di = virt >> 22, ti = (virt >> 12) & 0x3FF;
    if (!(pd[di] & kPagePresent)) {
        const uint32_t pt = allocatePage();
        if (pt == 0) return false;
        // The processor combines the rights of both levels, so the directory entry is permissive
        // and the page entry does the restricting.
        pd[di] = pt | kPagePresent | kPageWritable | kPageUser;
    }
    table(pd[di])[ti] = (phys & kFrameMask) | flags | kPagePresent;
    if (readCr3() == directory) invalidatePage(virt);
    return true;
}

uint32_t pageEntry(uint32_t directory, uint32_t virt) {
    const uint32_t* pd = table(directory);
    const uint32_t di = virt >> 22;
    if (!(pd[di] & kPagePresent) || (pd[di] & kPageLarge)) return 0;
    return table(pd[di])[(virt >> 12) & 0x3FF];
}

void unmapPage(uint32_t directory, uint32_t virt) {
    uint32_t* pd = table(directory);
    const uint32_t di = virt >> 22;
    if (!(pd[di] & kPagePresent) || (pd[di] & kPageLarge)) return;
    table(pd[di])[(virt >> 12) & 0x3FF] = 0;
    if (readCr3() == directory) invalidatePage(virt);
}

void switchAddressSpace(uint32_t directory) {
    if (readCr3() != directory) writeCr3(directory);
}

}  // namespace kernel
