// The limits on shared memory regions, one rule for both kernels. Each
// kernel keeps its own table of regions (memfds on the hosted machine, page
// frames on the PC) and asks checkRegion() before it makes one.
#pragma once

#include <stdint.h>

namespace tarn {
namespace core {

struct RegionLimits {
    static constexpr uint64_t kNoCap = 0;

    uint32_t maxBytes;       // one region's size, 1 .. maxBytes
    uint32_t maxPerOwner;    // regions a live program owns at once
    uint64_t maxTotalBytes;  // bytes of all regions of the machine; kNoCap = none
    uint32_t orphanGraceMs;  // how long a region outlives its owner for a program it was handed to; 0 = not at all
    uint64_t maxBytesPerOwner = kNoCap;  // bytes of the regions a live program owns at once
};

// The hosted machine's limits (memfds).
constexpr RegionLimits kHostedRegionLimits{64u << 20, 256, RegionLimits::kNoCap, 30000};
// The PC's (kernel page frames): 64 MiB in all, of 128 MiB of RAM, and half
// of that for one program; a region goes as soon as nobody holds it. The
// frames in reserve are its own check.
constexpr RegionLimits kPcRegionLimits{16u << 20, 16, 64u << 20, 0, 32u << 20};

enum class RegionRefusal : uint8_t { None, BadSize, TooManyForOwner, MachineFull };

// May an owner holding ownerCount regions of ownerBytes make one of bytes,
// with machineBytes in all regions now?
RegionRefusal checkRegion(const RegionLimits& limits, uint64_t bytes, uint32_t ownerCount, uint64_t ownerBytes,
                          uint64_t machineBytes);
// The same where the owner's bytes are not counted.
inline RegionRefusal checkRegion(const RegionLimits& limits, uint64_t bytes, uint32_t ownerCount,
                                 uint64_t machineBytes) {
    return checkRegion(limits, bytes, ownerCount, 0, machineBytes);
}

}  // namespace core
}  // namespace tarn
