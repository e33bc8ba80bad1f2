#include "kernel_core/region_limits.h"

#include <gtest/gtest.h>

namespace tarn::core {
namespace {

TEST(RegionLimitsTest, RefusesBadSizesTooManyAndAFullMachine) {
    const RegionLimits capped{1000, 2, 4000, 30000};
    struct Case {
        const char* name;
        RegionLimits limits;
        uint64_t bytes;
        uint32_t owned;
        uint64_t machineBytes;
        RegionRefusal want;
    };
    const Case cases[] = {
        {"fits", capped, 1000, 1, 3000, RegionRefusal::None},
        {"empty", capped, 0, 0, 0, RegionRefusal::BadSize},
        {"too big", capped, 1001, 0, 0, RegionRefusal::BadSize},
        {"owner at its count", capped, 10, 2, 0, RegionRefusal::TooManyForOwner},
        {"machine would overflow", capped, 1000, 0, 3001, RegionRefusal::MachineFull},
        {"machine over already", capped, 1, 0, 5000, RegionRefusal::MachineFull},
        {"hosted: 64 MiB", kHostedRegionLimits, 64u << 20, 255, 1ull << 40, RegionRefusal::None},
        {"hosted: 256 each", kHostedRegionLimits, 1, 256, 0, RegionRefusal::TooManyForOwner},
        {"pc: 16 MiB", kPcRegionLimits, 16u << 20, 15, 0, RegionRefusal::None},
        {"pc: past 16 MiB", kPcRegionLimits, (16u << 20) + 1, 0, 0, RegionRefusal::BadSize},
        {"pc: 16 each", kPcRegionLimits, 1, 16, 0, RegionRefusal::TooManyForOwner},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkRegion(c.limits, c.bytes, c.owned, c.machineBytes), c.want) << c.name;
}

}  // namespace
}  // namespace tarn::core
