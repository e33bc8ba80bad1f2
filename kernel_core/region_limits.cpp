#include "kernel_core/region_limits.h"

namespace tarn {
namespace core {

namespace {

// Does a region of bytes fit beside used under cap (kNoCap: always)?
bool fits(uint64_t cap, uint64_t used, uint64_t bytes) {
    return cap == RegionLimits::kNoCap || (used <= cap && bytes <= cap - used);
}

}  // namespace

RegionRefusal checkRegion(const RegionLimits& limits, uint64_t bytes, uint32_t ownerCount, uint64_t ownerBytes,
                          uint64_t machineBytes) {
    if (bytes == 0 || bytes > limits.maxBytes) return RegionRefusal::BadSize;
    if (ownerCount >= limits.maxPerOwner || !fits(limits.maxBytesPerOwner, ownerBytes, bytes))
        return RegionRefusal::TooManyForOwner;
    if (!fits(limits.maxTotalBytes, machineBytes, bytes)) return RegionRefusal::MachineFull;
    return RegionRefusal::None;
}

}  // namespace core
}  // namespace tarn
