// Shared regions by handle: who made each, who has mapped it. A window's
// surface is its owner's alone; any other region may be mapped by every
// program that knows its handle, and stays while its owner or a mapper lives
// (an owner's region stays a grace period after it ends, for the program it
// was handed to).
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "kernel_core/region_limits.h"
#include "machine/kernel/shared_region.h"

namespace tarn {

class EventLoop;

class RegionTable {
public:
    using Alive = std::function<bool(uint32_t thread)>;

    RegionTable(EventLoop& loop, Alive alive, const core::RegionLimits& limits = core::kHostedRegionLimits)
        : loop_(loop), alive_(std::move(alive)), limits_(limits) {}

    // A new region of bytes for owner; its handle, 0 when the limits refuse
    // it or none can be made.
    uint32_t create(uint32_t owner, uint32_t bytes);
    // Files memory under a new handle.
    uint32_t add(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly);
    void drop(uint32_t handle);
    // The region thread may map (and is now counted as mapping), or null.
    const SharedRegion* map(uint32_t handle, uint32_t thread);
    // false when there is no such region.
    bool unmap(uint32_t handle, uint32_t thread);
    // owner has ended: its surfaces go, the rest once nobody holds them.
    void ownerEnded(uint32_t owner);

private:
    struct Region {
        std::shared_ptr<SharedRegion> memory;
        uint32_t owner = 0;
        bool ownerOnly = false;  // window surfaces: only the owner maps them
        std::set<uint32_t> mappers;
    };

    using Map = std::map<uint32_t, Region>;

    void dropIfOrphan(uint32_t handle);
    Map::iterator erase(Map::iterator it);

    EventLoop& loop_;
    Alive alive_;
    const core::RegionLimits limits_;
    Map regions_;
    uint32_t next_ = 1;
    uint64_t bytes_ = 0;  // of every region in the table
};

}  // namespace tarn
