// Paging. The kernel's mapping of the first GiB onto itself with large
// pages, supervisor only, is shared by every program's address space, which
// has its own page tables from USER_BASE up. Where the processor has PAE
// and NX, spaces are PAE ones and pages can be marked not executable; else
// 32-bit ones, where every page a program can read it can also execute.
// A space is named by the physical address CR3 takes for it.
#pragma once

#include <stdint.h>

namespace kernel {

enum PageFlags : uint32_t {
    kPagePresent = 1u << 0,
    kPageWritable = 1u << 1,
    kPageUser = 1u << 2,
    kPageNoCache = 1u << 4,
    kPageDirty = 1u << 6,
    kPageLarge = 1u << 7,
    // The frame belongs to someone else (a shared region, the framebuffer):
    // the address space does not free it.
    kPageBorrowed = 1u << 9,
    // Not executable (the NX bit of a PAE entry; nothing in a 32-bit one).
    kPageNoExecute = 1u << 11,
};

void initializePaging();
uint32_t kernelDirectory();
// Whether kPageNoExecute keeps a page from being executed.
bool pagesCanBeNonExecutable();
// Maps bytes at virt (in the kernel's first GiB) onto phys with large
// pages, in every space; virt, phys and bytes a multiple of 4 MiB.
void mapKernelLargePages(uint32_t virt, uint32_t phys, uint32_t bytes);

// A new address space (its page directory), 0 when memory ran out.
uint32_t createAddressSpace();
// Frees every page the space owns and its tables. It must not be the one
// loaded in CR3.
void destroyAddressSpace(uint32_t directory);
// Maps one page; false when a page table could not be had.
bool mapPage(uint32_t directory, uint32_t virt, uint32_t phys, uint32_t flags);
// The entry mapping virt (the frame and the flags above), 0 when none.
uint32_t pageEntry(uint32_t directory, uint32_t virt);
// The same, remembered from an earlier look-up while the mapping stands
// (the accessed and dirty bits as they were then): no walk of the tables.
uint32_t rememberedPageEntry(uint32_t directory, uint32_t virt);
// Whether the page at virt was written since the last call; clears the mark.
bool takeDirtyBit(uint32_t directory, uint32_t virt);
// Removes the mapping (the frame is not freed) and flushes it when the
// space is the current one.
void unmapPage(uint32_t directory, uint32_t virt);
// Switches CR3 when directory is not the loaded one.
void switchAddressSpace(uint32_t directory);

}  // namespace kernel
