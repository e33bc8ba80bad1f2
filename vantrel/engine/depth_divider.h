// Truncating division of 32-bit board offsets by an item's depth, without
// a divide instruction: the depth's reciprocal is worked out once per item
// and each quotient is then a multiply and a shift.
#pragma once

#include <stdint.h>

namespace Vantrel {

// For a depth d > 0 let l be the smallest shift with 2^l >= d, k = 31 + l
// and m = ceil(2^k / d), so m * d = 2^k + e with 0 <= e < d <= 2^l. For a
// magnitude u <= 2^31, with u = q * d + r,
//   u * m / 2^k = q + (r + u * e / 2^k) / d,
// and u * e < 2^31 * 2^l = 2^k, so r + u * e / 2^k < d: the floor of
// u * m / 2^k is q. m is at most 2^32 and u * m at most 2^63, so the
// product fits 64 unsigned bits. The sign is put back afterwards, which
// rounds toward zero as C++ division does.
//
// Depths of 0 or below keep the plain division (its behaviour for them
// is the language's).
class DepthDivider {
public:
    DepthDivider() : DepthDivider(1) {}
    explicit DepthDivider(int32_t depth) : depth_(depth) {
        if (depth <= 0) return;
        const uint32_t d = static_cast<uint32_t>(depth);
        const uint32_t l = d == 1 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(d - 1));
        shift_ = 31 + l;
        const uint64_t power = uint64_t{1} << shift_;
        multiplier_ = power / d + (power % d != 0 ? 1 : 0);
    }

    int32_t divide(int32_t n) const { return depth_ <= 0 ? n / depth_ : divideByPositive(n); }

    // The same where the depth is known to be above 0.
    int32_t divideByPositive(int32_t n) const { return divideBy(n, multiplier_, shift_); }

    // The quotient of n by the depth whose reciprocal and shift these are.
    static int32_t divideBy(int32_t n, uint64_t multiplier, uint32_t shift) {
        // Magnitude and sign without branches; -INT32_MIN is 2^31 as unsigned.
        const uint32_t sign = n < 0 ? 0xFFFFFFFFu : 0u;
        const uint32_t magnitude = (static_cast<uint32_t>(n) ^ sign) - sign;
        const uint32_t q = static_cast<uint32_t>((magnitude * multiplier) >> shift);
        return static_cast<int32_t>((q ^ sign) - sign);
    }

    // The reciprocal and the shift, for dividing many magnitudes at once:
    // below 2^32 and from 31 to 62 where the depth is above 0.
    uint64_t multiplier() const { return multiplier_; }
    uint32_t shift() const { return shift_; }

private:
    int32_t depth_ = 1;
    uint32_t shift_ = 0;
    uint64_t multiplier_ = 0;
};

}  // namespace Vantrel
