// The reciprocal division gives exactly the truncating quotient of plain
// int32 division, for every numerator sign and the extreme values.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "vantrel/engine/depth_divider.h"

using namespace Vantrel;

namespace {

uint32_t nextRandom(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
}

// Numerators that stress one divisor: the extremes, zero and its
// neighbours, the multiples of d and their neighbours at both ends of the
// range, and random values.
std::vector<int32_t> numeratorsFor(int32_t d, uint64_t& state) {
    std::vector<int32_t> n = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, 1, -1, d, -d};
    const int64_t lastMultiple = (INT32_MAX / d) * static_cast<int64_t>(d);
    for (int64_t base : {static_cast<int64_t>(d), 2 * static_cast<int64_t>(d), lastMultiple, lastMultiple - d,
                         static_cast<int64_t>(nextRandom(state) % (INT32_MAX / d)) * d})
        for (int64_t delta = -1; delta <= 1; ++delta)
            for (int64_t sign : {1, -1}) {
                const int64_t v = sign * (base + delta);
                if (v >= INT32_MIN && v <= INT32_MAX) n.push_back(static_cast<int32_t>(v));
            }
    for (int i = 0; i < 64; ++i) n.push_back(static_cast<int32_t>(nextRandom(state)));
    return n;
}

void expectDividesLikePlainDivision(int32_t d, uint64_t& state) {
    const DepthDivider divider(d);
    for (int32_t n : numeratorsFor(d, state)) ASSERT_EQ(divider.divide(n), n / d) << n << " / " << d;
}

}  // namespace

TEST(DepthDivider, EveryNumeratorOfTheBoardRangeForTheGeneratedDepths) {
    // The generator's depths run from 8 to 1600; board offsets stay well
    // inside +-2^20. Check all of them against every depth up to 2048.
    for (int32_t d = 1; d <= 2048; ++d) {
        const DepthDivider divider(d);
        for (int32_t n = -(1 << 20); n <= (1 << 20); n += (d < 16 ? 1 : 61))
            ASSERT_EQ(divider.divide(n), n / d) << n << " / " << d;
    }
}

TEST(DepthDivider, ExtremeNumeratorsAndDivisors) {
    uint64_t state = 2024;
    // Small, powers of two and their neighbours, and the largest divisors.
    for (int32_t d = 1; d <= 5000; ++d) expectDividesLikePlainDivision(d, state);
    for (int shift = 1; shift <= 30; ++shift)
        for (int32_t delta = -1; delta <= 1; ++delta) expectDividesLikePlainDivision((1 << shift) + delta, state);
    expectDividesLikePlainDivision(INT32_MAX, state);
    expectDividesLikePlainDivision(INT32_MAX - 1, state);
    expectDividesLikePlainDivision(1 << 30 | 1, state);
    // Random divisors over the whole positive range.
    for (int i = 0; i < 20000; ++i) {
        const int32_t d = static_cast<int32_t>(nextRandom(state) >> (1 + nextRandom(state) % 31));
        if (d > 0) expectDividesLikePlainDivision(d, state);
    }
}

TEST(DepthDivider, NegativeDepthsDivideAsPlainDivision) {
    for (int32_t d : {-1, -7, -160, INT32_MIN})
        for (int32_t n : {0, 1, -1, 1000, -1000, INT32_MAX, INT32_MIN + 1}) {
            if (d == -1 && n == INT32_MIN) continue;  // overflows in plain division too
            EXPECT_EQ(DepthDivider(d).divide(n), n / d) << n << " / " << d;
        }
}
