#include "machine/kernel/region_table.h"

#include "machine/kernel/event_loop.h"

namespace tarn {

uint32_t RegionTable::create(uint32_t owner, uint32_t bytes) {
    uint32_t owned = 0;
    for (const auto& entry : regions_) owned += entry.second.owner == owner;
    if (core::checkRegion(limits_, bytes, owned, bytes_) != core::RegionRefusal::None) return 0;
    auto memory = std::make_shared<SharedRegion>("tarn-region", bytes);
    if (!memory->valid()) return 0;
    return add(std::move(memory), owner, false);
}

uint32_t RegionTable::add(std::shared_ptr<SharedRegion> memory, uint32_t owner, bool ownerOnly) {
    const uint32_t handle = next_++;
    if (next_ == 0) next_ = 1;
    Region& region = regions_[handle];
    region.memory = std::move(memory);
    region.owner = owner;
    region.ownerOnly = ownerOnly;
    bytes_ += region.memory->size();
    return handle;
}

const SharedRegion* RegionTable::map(uint32_t handle, uint32_t thread) {
    auto it = regions_.find(handle);
    if (it == regions_.end() || (it->second.ownerOnly && it->second.owner != thread)) return nullptr;
    it->second.mappers.insert(thread);
    return it->second.memory.get();
}

bool RegionTable::unmap(uint32_t handle, uint32_t thread) {
    auto it = regions_.find(handle);
    if (it == regions_.end()) return false;
    it->second.mappers.erase(thread);
    dropIfOrphan(handle);
    return true;
}

void RegionTable::dropIfOrphan(uint32_t handle) {
    auto it = regions_.find(handle);
    if (it == regions_.end() || alive_(it->second.owner)) return;
    for (uint32_t m : it->second.mappers)
        if (alive_(m)) return;
    erase(it);
}

void RegionTable::drop(uint32_t handle) {
    auto it = regions_.find(handle);
    if (it != regions_.end()) erase(it);
}

RegionTable::Map::iterator RegionTable::erase(Map::iterator it) {
    bytes_ -= it->second.memory->size();
    return regions_.erase(it);
}

void RegionTable::ownerEnded(uint32_t owner) {
    for (auto it = regions_.begin(); it != regions_.end();) {
        if (it->second.owner == owner && it->second.ownerOnly) {
            it = erase(it);
            continue;
        }
        it->second.mappers.erase(owner);
        const uint32_t handle = it->first;
        // A region handed to another program stays a while for it to map.
        if (it->second.owner == owner)
            loop_.addTimer(static_cast<int>(limits_.orphanGraceMs), [this, handle] { dropIfOrphan(handle); });
        else if (!alive_(it->second.owner))
            loop_.addTimer(0, [this, handle] { dropIfOrphan(handle); });
        ++it;
    }
}

}  // namespace tarn
