// A double is m * 2^e with an integer m below 2^53. For a fraction (e < 0)
// the digits are m * 10^precision shifted right by -e: the product needs up
// to 83 bits, so it is formed in 128 bits (two 64-bit words where the
// compiler has no 128-bit integer) and nothing is rounded before the
// truncation. A product formed in floating point, even with the x87 unit's
// 64-bit mantissa, can round up to the next integer and print a last digit
// one too high.
#include "libc/fraction_digits.h"

#include <stdint.h>

namespace tarnlibc {

namespace {

constexpr int kIndefinite = static_cast<int>(0x80000000u);
constexpr uint64_t kLimit = 0x80000000u;  // the magnitudes that fit are below

const uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// mantissa * factor >> shift for a mantissa below 2^53, a factor below 2^32
// and a shift of 1 or more, or kLimit when that is kLimit or more.
uint64_t shiftedProduct(uint64_t mantissa, uint32_t factor, int shift) {
#ifdef __SIZEOF_INT128__
    if (shift >= 128) return 0;
    const unsigned __int128 quotient = (static_cast<unsigned __int128>(mantissa) * factor) >> shift;
    return quotient >= kLimit ? kLimit : static_cast<uint64_t>(quotient);
#else
    // The product as high * 2^64 + low, from the mantissa's two 32-bit halves.
    const uint64_t lowHalf = (mantissa & 0xFFFFFFFFu) * factor;
    const uint64_t highHalf = (mantissa >> 32) * factor;
    const uint64_t low = lowHalf + (highHalf << 32);
    const uint64_t high = (highHalf >> 32) + (low < lowHalf ? 1 : 0);
    if (shift >= 128) return 0;
    if (shift >= 64) {
        const uint64_t quotient = high >> (shift - 64);
        return quotient >= kLimit ? kLimit : quotient;
    }
    if ((high >> shift) != 0) return kLimit;
    const uint64_t quotient = (low >> shift) | (high << (64 - shift));
    return quotient >= kLimit ? kLimit : quotient;
#endif
}

}  // namespace

int truncatedFraction(double fraction, int precision) {
    uint64_t bits;
    __builtin_memcpy(&bits, &fraction, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biasedExponent == 0x7FF) return kIndefinite;  // NaN or an infinity
    int exponent = -1074;                             // subnormal
    if (biasedExponent != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biasedExponent - 1075;
    }
    if (mantissa == 0) return 0;
    // From 2^52 on the value is whole and the product far beyond 32 bits.
    if (exponent >= 0) return kIndefinite;
    const uint64_t magnitude = shiftedProduct(mantissa, kPowersOfTen[precision], -exponent);
    if (magnitude >= kLimit) return kIndefinite;
    const int digits = static_cast<int>(magnitude);
    return negative ? -digits : digits;
}

}  // namespace tarnlibc
