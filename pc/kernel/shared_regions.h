// Shared memory regions, named by a handle. Any program may map a region it
// knows the handle of, and is told it by a message: handles are random
// 32-bit numbers, so one cannot be guessed. A region counts against its
// creator while that runs, and goes as soon as neither its creator nor any
// program that mapped it holds it.
#pragma once

#include <stdint.h>

#include "kernel_core/region_limits.h"
#include "process.h"

namespace kernel {

class SharedRegions {
public:
    static constexpr int kMaxRegions = 256;
    // Size, count per owner, machine-wide bytes: the core's rule with the
    // PC's numbers.
    static constexpr tarn::core::RegionLimits kLimits = tarn::core::kPcRegionLimits;

    uint32_t create(Process& owner, uint32_t size);  // handle, 0 refused
    uint32_t map(Process& p, uint32_t handle);       // address, 0 refused
    uint32_t unmap(Process& p, uint32_t handle);     // 0 done
    uint32_t size(uint32_t handle) const;            // 0 = no such region
    // Before p's address space goes: drops its mappings and its regions
    // nobody else maps.
    void processEnded(Process& p);

private:
    struct Region {
        uint32_t handle = 0;  // 0 = slot unused
        uint32_t size = 0;
        uint32_t pageCount = 0;
        uint32_t* pages = nullptr;  // the frames, in a kernel block of pages
        uint32_t listPages = 0;
        uint32_t owner = 0;
        bool ownerAlive = false;
        uint32_t mappers = 0;
    };

    Region* find(uint32_t handle);
    const Region* find(uint32_t handle) const;
    void release(Region& r);
    // Frees r when nobody holds it any more.
    void releaseIfUnheld(Region& r);
    void dropMapping(uint32_t handle);
    // A random handle no live region has.
    uint32_t freshHandle();
    // Where a region of bytes fits among p's mappings; 0 when nowhere.
    static uint32_t findAddress(const Process& p, uint32_t bytes);

    Region regions_[kMaxRegions];
    uint64_t randomState_ = 0;  // xorshift64, seeded from the time-stamp counter
    uint64_t totalBytes_ = 0;   // of all regions
};

SharedRegions& sharedRegions();

}  // namespace kernel
