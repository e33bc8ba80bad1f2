// Paging. The kernel's page directory maps the first GiB onto itself with
// 4 MiB pages, supervisor only; every program's address space shares those
// entries and has its own page tables from USER_BASE up.
#pragma once

#include <stdint.h>

namespace kernel {

enum PageFlags : uint32_t {
    kPagePresent = 1u << 0,
    kPageWritable = 1u << 1,
    kPageUser = 1u << 2,
    kPageNoCache = 1u << 4,
    kPageLarge = 1u << 7,
    // The frame belongs to someone else (a shared region, the framebuffer):
    // the address space does not free it.
    kPageBorrowed = 1u << 9,
};

void initializePaging();
uint32_t kernelDirectory();

// A new address space (its page directory), 0 when memory ran out.
uint32_t createAddressSpace();
// Frees every page the space owns and its tables. It must not be the one
// loaded in CR3.
void destroyAddressSpace(uint32_t directory);
// Maps one page; false when a page table could not be had.
bool mapPage(uint32_t directory, uint32_t virt, uint32_t phys, uint32_t flags);
// The entry mapping virt, 0 when none.
uint32_t pageEntry(uint32_t directory, uint32_t virt);
// Removes the mapping (the frame is not freed) and flushes it when the
// space is the current one.
void unmapPage(uint32_t directory, uint32_t virt);
// Switches CR3 when directory is not the loaded one.
void switchAddressSpace(uint32_t directory);

}  // namespace kernel
