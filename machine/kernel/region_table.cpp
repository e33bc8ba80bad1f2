/*
 * Keeps shared regions in a map by handle, with a running total of their bytes for the
 * machine-wide limit. create checks the limits and hands the memory to add; map and unmap change a
 * region's set of holders, and release erases it when that set is empty. Owner-only regions have
 * no holders, so drop and ownerEnded are what remove them.
 */
#include "machine/kernel/region_table.h"

namespace tarn {

uint32_t RegionTable::create(uint32_t owner, uint32_t bytes) {
    uint32_t owned = 0;
    // Counts by maker, not by holder: a region its owner has unmapped still counts while another
    // thread holds it.
    for (const auto& entry : regions_) owned += entry.second.owner == owner;
    if (core::checkRegion(kLimits, bytes, owned, bytes_) != core::RegionRefusal::None) return 0;
    auto memory = std::make_shared<SharedRegion>("tarn-region", bytes);
    if (!memory->valid()) return 0;
    return add(std::move(memory), owner, false);
}

uint32_t RegionTable::add(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly) {
    const uint32_t handle = next_++;
    // After 0xFFFFFFFF the counter skips 0, which create returns for a refusal.
    if (next_ == 0) next_ = 1;
    Region& region = regions_[handle];
    region.memory = std::move(memory);
    region.owner = owner;
    region.ownerOnly = ownerOnly;
    if (!ownerOnly) region.holders.insert(owner);
    bytes_ += region.memory->size();
    return handle;
}

void RegionTable::drop(uint32_t handle) {
    auto it = regions_.find(handle);
    if (it != regions_.end()) erase(it);
}

const SharedRegion* RegionTable::map(uint32_t handle, uint32_t thread) {
    auto it = regions_.find(handle);
    if (it == regions_.end() || (it->second.ownerOnly && it->second.owner != thread)) return nullptr;
    // A set, so a thread that maps twice is one holder and a single unmap lets go.
    if (!it->second.ownerOnly) it->second.holders.insert(thread);
    return it->second.memory.get();
}

bool RegionTable::unmap(uint32_t handle, uint32_t thread) {
    auto it = regions_.find(handle);
    if (it == regions_.end()) return false;
    release(it, thread);
    return true;
}

void RegionTable::ownerEnded(uint32_t owner) {
    for (auto it = regions_.begin(); it != regions_.end();) {
        if (it->second.ownerOnly)
            it = it->second.owner == owner ? erase(it) : std::next(it);
        else
            it = release(it, owner);
    }
}

RegionTable::Map::iterator RegionTable::release(Map::iterator it, uint32_t thread) {
    if (it->second.ownerOnly) return std::next(it);
    it->second.holders.erase(thread);
    return it->second.holders.empty() ? erase(it) : std::next(it);
}

RegionTable::Map::iterator RegionTable::erase(Map::iterator it) {
    // Subtracted first, as the size is read through the entry that goes next.
    bytes_ -= it->second.memory->size();
    return regions_.erase(it);
}

}  // namespace tarn
