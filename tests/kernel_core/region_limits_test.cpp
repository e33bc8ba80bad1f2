/*
 * Checks the decision whether a new memory region may be created, given a set of limits, the
 * requested size and what the owner and the machine hold already. One table uses small made-up
 * limits and the two built-in sets, the other the overload that also takes the owner's byte total.
 * Most rows sit exactly on a limit or just past it, so an off-by-one shows up.
 */
#include "kernel_core/region_limits.h"

#include <gtest/gtest.h>

namespace tarn::core {
namespace {

TEST(RegionLimitsTest, RefusesBadSizesTooManyAndAFullMachine) {
    // The cases reach three of these limits: 1000 bytes for one region, 2 regions for one owner
    // and 4000 bytes for the machine, so 3000 + 1000 still fits and 3001 + 1000 does not.
    const RegionLimits capped{1000, 2, 4000, 30000};
    struct Case {
        const char* name;
        RegionLimits limits;
        uint64_t bytes;
        uint32_t owned;
        uint64_t machineBytes;
        RegionRefusal want;
    };
    // In "machine over already" 5000 bytes are held against a limit of 4000. An unsigned "limit
    // minus held" would wrap to a huge number there and let the request through. In the last row
    // 64 MiB - 4095 + 4096 is one byte too many.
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
        {"pc: the last of 64 MiB", kPcRegionLimits, 16u << 20, 0, 48u << 20, RegionRefusal::None},
        {"pc: past 64 MiB", kPcRegionLimits, 4096, 0, (64u << 20) - 4095, RegionRefusal::MachineFull},
    };
    for (const Case& c : cases) EXPECT_EQ(checkRegion(c.limits, c.bytes, c.owned, c.machineBytes), c.want) << c.name;
}

// One owner's bytes: the PC lets a program hold half of the machine's.
TEST(RegionLimitsTest, CountsAnOwnersBytesWhereCapped) {
    struct Case {
        const char* name;
        uint64_t bytes, ownerBytes, machineBytes;
        RegionRefusal want;
    };
    // The second row asks for 32 MiB - 4095 + 4096, one byte over the owner's share, while the
    // machine still has room. Running out of bytes gives the same refusal as running out of
    // regions.
    const Case cases[] = {
        {"up to 32 MiB", 16u << 20, 16u << 20, 16u << 20, RegionRefusal::None},
        {"past 32 MiB", 4096, (32u << 20) - 4095, 32u << 20, RegionRefusal::TooManyForOwner},
        {"owner within, machine full", 4096, 0, 64u << 20, RegionRefusal::MachineFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkRegion(kPcRegionLimits, c.bytes, 0, c.ownerBytes, c.machineBytes), c.want) << c.name;
    EXPECT_EQ(checkRegion(kHostedRegionLimits, 1, 0, 1ull << 40, 0), RegionRefusal::None) << "hosted: no owner cap";
}

}  // namespace
}  // namespace tarn::core
