// Shared memory regions, named by a handle. Any program may map a region it
// knows the handle of. A region lives while its owner runs or anyone maps
// it; after its owner ended it waits a while for a program it was handed to.
#pragma once

#include <stdint.h>

#include "kernel_core/region_limits.h"
#include "process.h"

namespace kernel {

class SharedRegions {
public:
    static constexpr int kMaxRegions = 64;
    // Size, count per owner, machine-wide bytes, orphan grace: the core's
    // rule with the PC's numbers.
    static constexpr tarn::core::RegionLimits kLimits = tarn::core::kPcRegionLimits;

    uint32_t create(Process& owner, uint32_t size);  // handle, 0 refused
    uint32_t map(Process& p, uint32_t handle);       // address, 0 refused
    uint32_t unmap(Process& p, uint32_t handle);     // 0 done
    uint32_t size(uint32_t handle) const;            // 0 = no such region
    // Before p's address space goes: drops its mappings and orphans its regions.
    void processEnded(Process& p);
    // Frees orphans whose grace is over.
    void collect();

private:
    struct Region {
        uint32_t handle = 0;     // 0 = slot unused
        uint32_t size = 0;
        uint32_t pageCount = 0;
        uint32_t* pages = nullptr;  // the frames, in a kernel block of pages
        uint32_t listPages = 0;
        uint32_t owner = 0;
        bool ownerAlive = false;
        uint64_t orphanSince = 0;
        uint32_t mappers = 0;
    };

    Region* find(uint32_t handle);
    const Region* find(uint32_t handle) const;
    void release(Region& r);
    // Where a region of bytes fits among p's mappings; 0 when nowhere.
    static uint32_t findAddress(const Process& p, uint32_t bytes);

    Region regions_[kMaxRegions];
    uint32_t lastHandle_ = 0;  // handles count up from 1
    uint64_t totalBytes_ = 0;  // of all regions
};

SharedRegions& sharedRegions();

}  // namespace kernel
