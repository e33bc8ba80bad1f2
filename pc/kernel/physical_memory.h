// The page allocator: one bit per 4 KiB page of the first GiB (all the
// kernel maps), built from the boot loader's memory map. Pages below 1 MiB,
// the kernel image and the root archive are never handed out.
#pragma once

#include <stdint.h>

#include "multiboot.h"

namespace kernel {

constexpr uint32_t kPageSize = 4096;
// RAM the kernel uses, identity mapped; the GiB's last 16 MiB are its window
// onto the screen's memory (screen_compositor.h).
constexpr uint32_t kPhysicalLimit = 0x3F000000u;

// Pages a program's heap or shared regions may not take: what the kernel
// keeps to go on starting programs when one of them grabs all it can.
constexpr uint32_t kReservedForKernel = 256;

void initializePhysicalMemory(const BootInfo& boot);
// A zeroed page's address (physical = kernel virtual), 0 when none is left.
uint32_t allocatePage();
// count contiguous zeroed pages, 0 when there is no such run.
uint32_t allocatePages(uint32_t count);
void freePage(uint32_t address);
void freePages(uint32_t address, uint32_t count);
uint32_t freePageCount();

}  // namespace kernel
