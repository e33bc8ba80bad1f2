// The digits of 32-bit magnitudes: how many a value has in a base, and the
// low-order digits written backwards. Base 10 goes from a table of digit
// pairs, four digits a step (a division by 10000 and one by 100, which
// compile to multiplies); base 16 builds up to eight digits at once in a
// word (longer runs of leading zeros two at a time from a table of hex
// pairs); base 8 and 2 shift; other bases divide.
#pragma once

#include "libc/word_reads.h"

namespace tarnlibc {

// "00" to "99", then the hex pairs "00" to "ff" and "00" to "FF".
struct DigitPairTable {
    char decimal[200];
    char hex[2][512];
    constexpr DigitPairTable() : decimal(), hex() {
        const char lower[] = "0123456789abcdef";
        const char upper[] = "0123456789ABCDEF";
        for (int i = 0; i < 100; ++i) {
            decimal[2 * i] = static_cast<char>('0' + i / 10);
            decimal[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
        for (int i = 0; i < 256; ++i) {
            hex[0][2 * i] = lower[i >> 4];
            hex[0][2 * i + 1] = lower[i & 15];
            hex[1][2 * i] = upper[i >> 4];
            hex[1][2 * i + 1] = upper[i & 15];
        }
    }
};

inline constexpr DigitPairTable kDigitPairs{};
inline constexpr char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Significant bits of value, at least 1 (zero has one digit).
inline int significantBits(unsigned value) { return 32 - __builtin_clz(value | 1u); }

// The number of base digits of value; zero has one. The base is 2..36.
inline int digitCount(unsigned value, unsigned base) {
    switch (base) {
    case 10: {
        // The first power of ten with as many bits, then one compare. The
        // table starts at 0 so that zero counts one digit.
        static constexpr unsigned kPowers[] = {0,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
        const int guess = (significantBits(value) * 1233) >> 12;
        return guess + 1 - (value < kPowers[guess] ? 1 : 0);
    }
    case 16: return (significantBits(value) + 3) >> 2;
    case 8: return (significantBits(value) + 2) / 3;
    case 2: return significantBits(value);
    default: {
        int n = 1;
        while (value >= base) {
            value /= base;
            ++n;
        }
        return n;
    }
    }
}

inline void copyPair(char* to, const char* from) { __builtin_memcpy(to, from, 2); }

// The eight hex digits of value, leading zeros included, as the bytes of a
// word in text order (the first digit in the lowest byte), without a loop
// or a branch: the nibbles are spread one to a byte and put in text order,
// then each becomes its character; adding 6 carries a nibble above 9 into
// bit 4, which selects the letters' offset.
inline unsigned long long hexDigitWord(unsigned value, bool upper) {
    unsigned long long x = value;
    x = ((x & 0xFFFF0000ull) << 16) | (x & 0x0000FFFFull);
    x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
    x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
    x = __builtin_bswap64(x);
    const unsigned long long letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return x + 0x3030303030303030ull + letters * (upper ? 'A' - '9' - 1 : 'a' - '9' - 1);
}

// Writes the `count` low-order base digits of value (leading zeros where the
// value has fewer) so that they end just before `end`.
inline void writeDigitsBackward(char* end, unsigned value, int count, unsigned base, bool upper) {
    char* p = end;
    switch (base) {
    case 10:
        // Four digits a step, so that the chain of divisions along the
        // value is half as long; the two pairs of a step are independent.
        // (x * 5243) >> 19 is x / 100 for every x below 43699.
        for (; count >= 4; count -= 4) {
            const unsigned rest = value / 10000;
            const unsigned four = value - rest * 10000;
            const unsigned high = (four * 5243) >> 19;
            p -= 4;
            copyPair(p, &kDigitPairs.decimal[2 * high]);
            copyPair(p + 2, &kDigitPairs.decimal[2 * (four - high * 100)]);
            value = rest;
        }
        for (; count >= 2; count -= 2) {
            const unsigned rest = value / 100;
            p -= 2;
            copyPair(p, &kDigitPairs.decimal[2 * (value - rest * 100)]);
            value = rest;
        }
        if (count > 0) *--p = static_cast<char>('0' + value % 10);
        break;
    case 16: {
        if (count > 0 && count <= 8) {
            storeFirst(end - count, hexDigitWord(value, upper) >> (8 * (8 - count)), count);
            return;
        }
        const char* pairs = kDigitPairs.hex[upper ? 1 : 0];
        for (; count >= 2; count -= 2) {
            p -= 2;
            copyPair(p, &pairs[2 * (value & 0xFF)]);
            value >>= 8;
        }
        if (count > 0) *--p = pairs[2 * (value & 15) + 1];
        break;
    }
    case 8:
        for (; count > 0; --count) {
            *--p = static_cast<char>('0' + (value & 7));
            value >>= 3;
        }
        break;
    default: {
        const char* table = upper ? kUpperDigits : kLowerDigits;
        for (; count > 0; --count) {
            *--p = table[value % base];
            value /= base;
        }
        break;
    }
    }
}

}  // namespace tarnlibc
