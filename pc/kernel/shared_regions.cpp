/*
 * Keeps a fixed table of memory regions made of single page frames and maps those frames into
 * programs that present the handle. A region is held by its running creator (ownerAlive) and by a
 * count of mappings; create() sets up the first, map() raises the second, and unmap() and
 * processEnded() take them away. Once both are gone, release() gives back the frames, their list
 * and the slot. The frames belong to the region throughout, not to an address space that maps
 * them.
 */
#include "shared_regions.h"

#include "pc/abi/syscalls.h"
#include "cpu.h"
#include "paging.h"
#include "physical_memory.h"
#include "text.h"

namespace kernel {

namespace {

SharedRegions theRegions;

// Shared mappings must end at or below the lowest address of the user stack.
constexpr uint32_t kMapLimit = tarn_pc::USER_STACK_TOP - tarn_pc::USER_STACK_SIZE;

uint32_t pagesFor(uint32_t bytes) { return (bytes + kPageSize - 1) / kPageSize; }

uint64_t timeStamp() { return readTimeStamp(); }

}  // namespace

SharedRegions::Region* SharedRegions::find(uint32_t handle) {
    // Unused slots carry handle 0, so without this test a lookup of 0 would return a free slot as
    // if it were a region.
    if (handle == 0) return nullptr;
    for (Region& r : regions_)
        if (r.handle == handle) return &r;
    return nullptr;
}

const SharedRegions::Region* SharedRegions::find(uint32_t handle) const {
    return const_cast<SharedRegions*>(this)->find(handle);
}

uint32_t SharedRegions::freshHandle() {
    // Each draw also takes in the time-stamp counter, so the sequence
    // depends on when programs asked, not on the boot alone.
    randomState_ ^= timeStamp() * 0x9E3779B97F4A7C15ull;
    for (;;) {
        // Xorshift turns zero into zero, so a zero state would yield handle 0 on each pass and the
        // loop would never end.
        if (randomState_ == 0) randomState_ = 0x2545F4914F6CDD1Dull;
        randomState_ ^= randomState_ << 13;
        randomState_ ^= randomState_ >> 7;
        randomState_ ^= randomState_ << 17;
        const uint32_t handle = static_cast<uint32_t>(randomState_ >> 32);
        if (handle != 0 && find(handle) == nullptr) return handle;
    }
}

uint32_t SharedRegions::create(Process& owner, uint32_t size) {
    uint32_t owned = 0;
    uint64_t ownedBytes = 0;
    Region* slot = nullptr;
    for (Region& r : regions_) {
        if (r.handle == 0 && slot == nullptr) slot = &r;
        // A region that outlived its creator is not counted, even if its owner number equals this
        // thread's.
        if (r.handle != 0 && r.owner == owner.thread && r.ownerAlive) {
            ++owned;
            ownedBytes += r.size;
        }
    }
    if (slot == nullptr ||
        tarn::core::checkRegion(kLimits, size, owned, ownedBytes, totalBytes_) != tarn::core::RegionRefusal::None)
        return 0;
    const uint32_t count = pagesFor(size);
    // The list holds four bytes per frame: with 4096-byte pages, 256 frames need 1024 bytes, so
    // one page.
    const uint32_t listPages = pagesFor(count * sizeof(uint32_t));
    if (freePageCount() < count + listPages + kReservedForKernel) return 0;
    const uint32_t list = allocatePages(listPages);
    if (list == 0) return 0;
    auto* pages = reinterpret_cast<uint32_t*>(list);
    for (uint32_t i = 0; i < count; ++i) {
        pages[i] = allocatePage();
        if (pages[i] == 0) {
            // Undoes the frames taken so far. The slot and totalBytes_ are still untouched, so
            // nothing else needs restoring.
            for (uint32_t j = 0; j < i; ++j) freePage(pages[j]);
            freePages(list, listPages);
            return 0;
        }
    }
    *slot = Region{};
    slot->handle = freshHandle();
    slot->size = size;
    slot->pageCount = count;
    slot->pages = pages;
    slot->listPages = listPages;
    slot->owner = owner.thread;
    // mappers stays 0: creating does not map, and the owner holds the region through this flag
    // until it ends.
    slot->ownerAlive = true;
    totalBytes_ += size;
    return slot->handle;
}

uint32_t SharedRegions::findAddress(const Process& p, uint32_t bytes) {
    uint32_t candidate = tarn_pc::USER_SHARED_BASE;
    // The mappings are in no address order, so a step past one may land in another already
    // checked; passes repeat until one moves nothing. With 0x1000 bytes wanted and mappings at
    // base+0x2000 (0x1000 long) and then base (0x2000 long), the candidate goes to base+0x2000,
    // then base+0x3000. It only ever grows, so the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        for (const SharedMapping& m : p.mappings) {
            if (m.handle == 0) continue;
            if (candidate < m.address + m.size && m.address < candidate + bytes) {
                candidate = m.address + m.size;
                moved = true;
            }
        }
    }
    return candidate + bytes <= kMapLimit ? candidate : 0;
}

uint32_t SharedRegions::map(Process& p, uint32_t handle) {
    Region* r = find(handle);
    if (r == nullptr) return 0;
    SharedMapping* free = nullptr;
    for (SharedMapping& m : p.mappings) {
        // This does not raise mappers, so one unmap() undoes any number of map() calls by the same
        // program.
        if (m.handle == handle) return m.address;  // mapped already: the same place
        if (m.handle == 0 && free == nullptr) free = &m;
    }
    if (free == nullptr) return 0;
    const uint32_t bytes = r->pageCount * kPageSize;
    const uint32_t address = findAddress(p, bytes);
    if (address == 0) return 0;
    for (uint32_t i = 0; i < r->pageCount; ++i) {
        if (!mapPage(p.directory, address + i * kPageSize, r->pages[i],
                     kPageUser | kPageWritable | kPageBorrowed | kPageNoExecute)) {
            // Takes back the pages mapped before the failure; neither the mapping entry nor
            // mappers has changed yet.
            for (uint32_t j = 0; j < i; ++j) unmapPage(p.directory, address + j * kPageSize);
            return 0;
        }
    }
    *free = SharedMapping{handle, address, bytes};
    ++r->mappers;
    return address;
}

uint32_t SharedRegions::unmap(Process& p, uint32_t handle) {
    for (SharedMapping& m : p.mappings) {
        // Handle 0 would otherwise match an unused entry.
        if (m.handle != handle || handle == 0) continue;
        // The pages must leave the address space before dropMapping(), which may free the frames
        // behind them.
        for (uint32_t a = m.address; a < m.address + m.size; a += kPageSize) unmapPage(p.directory, a);
        m = SharedMapping{};
        dropMapping(handle);
        return 0;
    }
    return 1;
}

uint32_t SharedRegions::size(uint32_t handle) const {
    const Region* r = find(handle);
    return r ? r->size : 0;
}

void SharedRegions::dropMapping(uint32_t handle) {
    Region* r = find(handle);
    if (r == nullptr) return;
    if (r->mappers > 0) --r->mappers;
    releaseIfUnheld(*r);
}

// Clears the records but not the page-table entries, so p must not run in its address space
// afterwards. Its own regions survive the first loop because ownerAlive is still set; the second
// clears that and frees those without mappers. The others last until their final mapping goes.
void SharedRegions::processEnded(Process& p) {
    for (SharedMapping& m : p.mappings) {
        if (m.handle == 0) continue;
        const uint32_t handle = m.handle;
        m = SharedMapping{};
        dropMapping(handle);
    }
    for (Region& r : regions_) {
        if (r.handle == 0 || r.owner != p.thread || !r.ownerAlive) continue;
        r.ownerAlive = false;
        releaseIfUnheld(r);
    }
}

void SharedRegions::releaseIfUnheld(Region& r) {
    if (!r.ownerAlive && r.mappers == 0) release(r);
}

// The frames go first, since their addresses are read from the list freed next. Resetting the slot
// sets its handle to 0, which lets create() use it again.
void SharedRegions::release(Region& r) {
    for (uint32_t i = 0; i < r.pageCount; ++i) freePage(r.pages[i]);
    freePages(reinterpret_cast<uint32_t>(r.pages), r.listPages);
    totalBytes_ -= r.size;
    r = Region{};
}

SharedRegions& sharedRegions() { return theRegions; }

}  // namespace kernel
