#include "paging.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "physical_memory.h"
#include "text.h"
#include "message_path.h"

namespace kernel {

namespace {

// Two layouts of the same address spaces. Where the processor has PAE and
// NX: a page-directory-pointer table of four directories of 512 eight-byte
// entries, the first GiB (directory 0, 2 MiB pages) the kernel's and shared
// by every space, so that pages can be marked not executable. Else the
// 32-bit one: one directory of 1024 entries, 4 MiB pages for the kernel.
// A space is named by what CR3 holds: the pointer table or the directory.
constexpr uint32_t kFrameMask = 0xFFFFF000u;
constexpr uint64_t kNoExecuteBit = 1ull << 63;
constexpr uint32_t kEntries = 1024;
constexpr uint32_t kKernelEntries = tarn_pc::USER_BASE >> 22;
constexpr uint32_t kPaeEntries = 512;
constexpr uint32_t kEferMsr = 0xC0000080u;
constexpr uint32_t kEferNoExecute = 1u << 11;

uint32_t kernelPd[kEntries] __attribute__((aligned(4096)));
// The PAE kernel space: its pointer table and the directory of the first GiB.
uint64_t kernelPdpt[4] __attribute__((aligned(32)));
uint64_t kernelPaePd[kPaeEntries] __attribute__((aligned(4096)));
MESSAGE_PATH_DATA bool pae = false;

uint32_t* table(uint32_t address) { return reinterpret_cast<uint32_t*>(address & kFrameMask); }
uint64_t* table64(uint64_t entry) { return reinterpret_cast<uint64_t*>(static_cast<uint32_t>(entry) & kFrameMask); }

bool cpuHasPaeAndNoExecute() {
    uint32_t a, b, c, d;
    cpuid(0, a, b, c, d);
    if (a < 1) return false;
    cpuid(1, a, b, c, d);
    if (!(d & (1u << 6))) return false;  // PAE
    cpuid(0x80000000u, a, b, c, d);
    if (a < 0x80000001u) return false;
    cpuid(0x80000001u, a, b, c, d);
    return (d & (1u << 20)) != 0;  // NX
}

void enableNoExecute() {
    uint32_t low, high;
    __asm__ volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(kEferMsr));
    low |= kEferNoExecute;
    __asm__ volatile("wrmsr" : : "a"(low), "d"(high), "c"(kEferMsr));
}

// A PAE entry from the flags of this interface (kPageNoExecute becomes the
// NX bit), and back: the low word, with kPageNoExecute for the NX bit.
uint64_t paeEntry(uint32_t phys, uint32_t flags) {
    uint64_t e = (phys & kFrameMask) | (flags & ~static_cast<uint32_t>(kPageNoExecute) & 0xFFFu);
    if (flags & kPageNoExecute) e |= kNoExecuteBit;
    return e;
}

uint32_t lowWord(uint64_t e) {
    uint32_t v = static_cast<uint32_t>(e) & ~static_cast<uint32_t>(kPageNoExecute);
    if (e & kNoExecuteBit) v |= kPageNoExecute;
    return v;
}

// Whether the directory entry has a page table; with create, one is made
// when missing (false when memory ran out).
template <typename Entry>
bool haveTable(Entry& entry, bool create) {
    if (entry & kPagePresent) return true;
    if (!create) return false;
    const uint32_t pt = allocatePage();
    if (pt == 0) return false;
    entry = pt | kPagePresent | kPageWritable | kPageUser;
    return true;
}

// The PAE entry for virt in space, or null; with create, its page table is
// made when missing (null when memory ran out).
MESSAGE_PATH uint64_t* paeSlot(uint32_t space, uint32_t virt, bool create) {
    uint64_t* pdpt = reinterpret_cast<uint64_t*>(space);
    uint64_t& pdpte = pdpt[virt >> 30];
    if (!(pdpte & kPagePresent)) {
        if (!create) return nullptr;
        const uint32_t pd = allocatePage();
        if (pd == 0) return nullptr;
        pdpte = pd | kPagePresent;
        if (readCr3() == space) writeCr3(space);  // the processor holds the four entries
    }
    uint64_t& pde = table64(pdpte)[(virt >> 21) & 511];
    if ((pde & kPageLarge) || !haveTable(pde, create)) return nullptr;
    return &table64(pde)[(virt >> 12) & 511];
}

// The 32-bit entry for virt, or null; create as above.
MESSAGE_PATH uint32_t* legacySlot(uint32_t directory, uint32_t virt, bool create) {
    uint32_t* pd = table(directory);
    uint32_t& pde = pd[virt >> 22];
    if ((pde & kPageLarge) || !haveTable(pde, create)) return nullptr;
    return &table(pde)[(virt >> 12) & 0x3FF];
}

// The entries the message path looked up last (programs' receive records),
// so that a receive whose record is where it was walks no page tables.
// Every change of a program's mapping is made in this file, which drops the
// entries it changes.
struct RememberedEntry {
    uint32_t space, page, entry;
};
constexpr uint32_t kRememberedEntries = 8;
MESSAGE_PATH_DATA RememberedEntry remembered[kRememberedEntries];

MESSAGE_PATH inline RememberedEntry& rememberedSlot(uint32_t space, uint32_t page) {
    return remembered[((page >> 12) ^ (space >> 5)) & (kRememberedEntries - 1)];
}

void forget(uint32_t space, uint32_t virt) {
    RememberedEntry& r = rememberedSlot(space, virt & kFrameMask);
    if (r.space == space && r.page == (virt & kFrameMask)) r.space = 0;
}

void forgetSpace(uint32_t space) {
    for (RememberedEntry& r : remembered)
        if (r.space == space) r.space = 0;
}

}  // namespace

void initializePaging() {
    pae = cpuHasPaeAndNoExecute();
    if (pae) {
        for (uint32_t i = 0; i < kPaeEntries; ++i)
            kernelPaePd[i] = (static_cast<uint64_t>(i) << 21) | kPagePresent | kPageWritable | kPageLarge;
        kernelPdpt[0] = reinterpret_cast<uint32_t>(kernelPaePd) | kPagePresent;
        enableNoExecute();
        writeCr4(readCr4() | (1u << 5));  // PAE
        writeCr3(reinterpret_cast<uint32_t>(kernelPdpt));
    } else {
        for (uint32_t i = 0; i < kEntries; ++i)
            kernelPd[i] = i < kKernelEntries ? (i << 22) | kPagePresent | kPageWritable | kPageLarge : 0;
        writeCr4(readCr4() | (1u << 4));  // 4 MiB pages
        writeCr3(reinterpret_cast<uint32_t>(kernelPd));
    }
    writeCr0(readCr0() | 0x80000000u | (1u << 16));  // paging, and ring 0 honours read-only pages
}

bool pagesCanBeNonExecutable() { return pae; }

uint32_t kernelDirectory() {
    return pae ? reinterpret_cast<uint32_t>(kernelPdpt) : reinterpret_cast<uint32_t>(kernelPd);
}

void mapKernelLargePages(uint32_t virt, uint32_t phys, uint32_t bytes) {
    if (pae) {
        for (uint32_t offset = 0; offset < bytes; offset += 2u << 20)
            kernelPaePd[(virt + offset) >> 21] = (phys + offset) | kPagePresent | kPageWritable | kPageLarge;
    } else {
        for (uint32_t offset = 0; offset < bytes; offset += 4u << 20)
            kernelPd[(virt + offset) >> 22] = (phys + offset) | kPagePresent | kPageWritable | kPageLarge;
    }
    writeCr3(readCr3());
}

uint32_t createAddressSpace() {
    const uint32_t space = allocatePage();
    if (space == 0) return 0;
    if (pae)
        reinterpret_cast<uint64_t*>(space)[0] = kernelPdpt[0];
    else
        memcpy(table(space), kernelPd, kKernelEntries * sizeof(uint32_t));
    return space;
}

void destroyAddressSpace(uint32_t space) {
    if (pae) {
        uint64_t* pdpt = reinterpret_cast<uint64_t*>(space);
        for (uint32_t i = 1; i < 4; ++i) {
            if (!(pdpt[i] & kPagePresent)) continue;
            uint64_t* pd = table64(pdpt[i]);
            for (uint32_t j = 0; j < kPaeEntries; ++j) {
                if (!(pd[j] & kPagePresent)) continue;
                uint64_t* pt = table64(pd[j]);
                for (uint32_t k = 0; k < kPaeEntries; ++k)
                    if ((pt[k] & kPagePresent) && !(pt[k] & kPageBorrowed))
                        freePage(static_cast<uint32_t>(pt[k]) & kFrameMask);
                freePage(static_cast<uint32_t>(pd[j]) & kFrameMask);
            }
            freePage(static_cast<uint32_t>(pdpt[i]) & kFrameMask);
        }
        freePage(space);
        forgetSpace(space);
        return;
    }
    uint32_t* pd = table(space);
    for (uint32_t i = kKernelEntries; i < kEntries; ++i) {
        if (!(pd[i] & kPagePresent)) continue;
        uint32_t* pt = table(pd[i]);
        for (uint32_t j = 0; j < kEntries; ++j)
            if ((pt[j] & kPagePresent) && !(pt[j] & kPageBorrowed)) freePage(pt[j] & kFrameMask);
        freePage(pd[i] & kFrameMask);
    }
    freePage(space);
    forgetSpace(space);
}

bool mapPage(uint32_t space, uint32_t virt, uint32_t phys, uint32_t flags) {
    // Everything in a program's half is the program's own: the kernel's
    // copies to and from programs let the processor check their pointers
    // (user_memory.h), which in ring 0 does not look at the user bit.
    if (virt >= tarn_pc::USER_BASE && (flags & kPageUser) == 0) return false;
    if (pae) {
        uint64_t* e = paeSlot(space, virt, true);
        if (e == nullptr) return false;
        *e = paeEntry(phys, flags | kPagePresent);
    } else {
        uint32_t* e = legacySlot(space, virt, true);
        if (e == nullptr) return false;
        *e = (phys & kFrameMask) | flags | kPagePresent;
    }
    forget(space, virt);
    if (readCr3() == space) invalidatePage(virt);
    return true;
}

MESSAGE_PATH uint32_t pageEntry(uint32_t space, uint32_t virt) {
    if (pae) {
        const uint64_t* e = paeSlot(space, virt, false);
        return e ? lowWord(*e) : 0;
    }
    const uint32_t* e = legacySlot(space, virt, false);
    return e ? *e : 0;
}

MESSAGE_PATH uint32_t rememberedPageEntry(uint32_t space, uint32_t virt) {
    RememberedEntry& r = rememberedSlot(space, virt & kFrameMask);
    if (r.space != space || r.page != (virt & kFrameMask)) r = {space, virt & kFrameMask, pageEntry(space, virt)};
    return r.entry;
}

bool takeDirtyBit(uint32_t space, uint32_t virt) {
    bool dirty = false;
    if (pae) {
        if (uint64_t* e = paeSlot(space, virt, false)) {
            dirty = (*e & kPageDirty) != 0;
            *e &= ~static_cast<uint64_t>(kPageDirty);
        }
    } else if (uint32_t* e = legacySlot(space, virt, false)) {
        dirty = (*e & kPageDirty) != 0;
        *e &= ~static_cast<uint32_t>(kPageDirty);
    }
    if (dirty && readCr3() == space) invalidatePage(virt);
    return dirty;
}

void unmapPage(uint32_t space, uint32_t virt) {
    if (pae) {
        if (uint64_t* e = paeSlot(space, virt, false)) *e = 0;
    } else if (uint32_t* e = legacySlot(space, virt, false)) {
        *e = 0;
    }
    forget(space, virt);
    if (readCr3() == space) invalidatePage(virt);
}

MESSAGE_PATH void switchAddressSpace(uint32_t space) {
    if (readCr3() != space) writeCr3(space);
}

}  // namespace kernel
