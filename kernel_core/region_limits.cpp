#include "kernel_core/region_limits.h"

namespace tarn {
namespace core {

RegionRefusal checkRegion(const RegionLimits& limits, uint64_t bytes, uint32_t ownerCount, uint64_t machineBytes) {
    if (bytes == 0 || bytes > limits.maxBytes) return RegionRefusal::BadSize;
    if (ownerCount >= limits.maxPerOwner) return RegionRefusal::TooManyForOwner;
    if (limits.maxTotalBytes != RegionLimits::kNoCap &&
        (machineBytes > limits.maxTotalBytes || bytes > limits.maxTotalBytes - machineBytes))
        return RegionRefusal::MachineFull;
    return RegionRefusal::None;
}

}  // namespace core
}  // namespace tarn
