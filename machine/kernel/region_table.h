// Shared regions by handle, on the core's limits (kernel_core/region_limits.h)
// with a machine-wide cap on their bytes. A region is held by the program
// that made it (until it unmaps it or ends) and by every program that maps
// it (until it unmaps it or ends); it is freed the moment its last holder
// lets go. A window's surface is its owner's alone and goes with its window.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <set>

#include "kernel_core/region_limits.h"
#include "machine/kernel/shared_region.h"

namespace tarn {

class RegionTable {
public:
    // Bytes of all regions of the machine together (window surfaces count,
    // but are never refused for it).
    static constexpr uint64_t kMachineBytes = 1ull << 30;
    static constexpr core::RegionLimits kLimits{core::kHostedRegionLimits.maxBytes,
                                                core::kHostedRegionLimits.maxPerOwner, kMachineBytes, 0};

    // A new region of bytes for owner; its handle, 0 when the limits refuse
    // it or none can be made.
    uint32_t create(uint32_t owner, uint32_t bytes);
    // Files memory under a new handle; an owner-only one (a window surface)
    // goes only by drop() or its owner's end.
    uint32_t add(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly);
    void drop(uint32_t handle);
    // The region thread may map (it holds it from now on), or null.
    const SharedRegion* map(uint32_t handle, uint32_t thread);
    // thread lets go of it; false when there is no such region.
    bool unmap(uint32_t handle, uint32_t thread);
    // owner has ended: it lets go of every region it held.
    void ownerEnded(uint32_t owner);

    uint64_t bytes() const { return bytes_; }
    size_t count() const { return regions_.size(); }

private:
    struct Region {
        std::shared_ptr<SharedRegion> memory;
        uint32_t owner = 0;
        bool ownerOnly = false;
        std::set<uint32_t> holders;
    };
    using Map = std::map<uint32_t, Region>;

    // Removes thread from its holders; the region goes when none is left.
    Map::iterator release(Map::iterator it, uint32_t thread);
    Map::iterator erase(Map::iterator it);

    Map regions_;
    uint32_t next_ = 1;
    uint64_t bytes_ = 0;  // of every region in the table
};

}  // namespace tarn
