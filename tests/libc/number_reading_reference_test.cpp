// strtoi, strtol and strtoul of TARNLIBC against a plain reader that
// follows the rules step by step (a division for the ceiling test, no
// shortcut), over millions of random texts: signs, blanks, "0x" prefixes,
// mixed case, long runs, values at the ceilings, junk after the digits, and
// texts whose NUL is the last byte before an inaccessible page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/libc/guarded_page.h"
#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

constexpr char kUnsigned = 0x08;
constexpr char kLong = 0x02;

int digitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The reader as its rules are written. A leading "0" or "x" beyond the
// digit limit is not taken, as the library chose.
int referenceStrtoi(const char* text, char** end, int base, int limit, char flags) {
    if (text == nullptr) return 0;
    if (base > 36) base = 36;
    if (base < 0) base = 0;
    auto withinLimit = [&](const char* q) { return limit == 0 || q - text < limit; };
    const char* p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    const char* afterZero = nullptr;
    if (*p == '0' && withinLimit(p)) {
        afterZero = ++p;
        if ((*p == 'x' || *p == 'X') && (base == 0 || base == 16)) {
            base = 16;
            if (withinLimit(p)) ++p;
        } else if (*p >= '1' && *p <= '7' && base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    const unsigned ceiling = (flags & kUnsigned) != 0 ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    if ((flags & kUnsigned) != 0) negative = false;
    const char* first = p;
    unsigned value = 0;
    for (; withinLimit(p) && digitOf(*p) < base; ++p) {
        const unsigned digit = static_cast<unsigned>(digitOf(*p));
        if (value < ceiling && (ceiling - digit) / static_cast<unsigned>(base) >= value) {
            value = value * static_cast<unsigned>(base) + digit;
        } else {
            value = ceiling;
        }
    }
    if (end != nullptr) *end = const_cast<char*>(p != first ? p : afterZero != nullptr ? afterZero : text);
    return static_cast<int>(negative ? 0u - value : value);
}

// Random texts, mostly of bases 10 and 16, built from pieces that reach the
// readers' corners.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : rng_(seed) {}

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    template <typename T, int N>
    const T& pickFrom(const T (&items)[N]) {
        return items[pick(N)];
    }

    int base() {
        static const int bases[] = {16, 16, 16, 10, 10, 10, 0, 8, 2, 36, 40, -3};
        return pickFrom(bases);
    }

    std::string text(int base) {
        static const char* const blanks[] = {"", "", "", "", " ", "  ", "\t", "\n\v\f\r "};
        static const char* const signs[] = {"", "", "", "-", "+", "+-", "--"};
        static const char* const prefixes[] = {"", "", "", "0x", "0X", "0", "000000000", "0x00000000", "0x0x", "x"};
        static const char* const tails[] = {"",
                                            "",
                                            "",
                                            "g",
                                            "G",
                                            "x",
                                            "X",
                                            ";",
                                            " 5",
                                            "\x80",
                                            "\xff",
                                            ":",
                                            "@",
                                            "`",
                                            "/",
                                            "8",
                                            "9",
                                            "z",
                                            "Z",
                                            "\xb5"
                                            "1"};
        std::string t = pickFrom(blanks);
        t += pickFrom(signs);
        t += pickFrom(prefixes);
        t += pick(4) == 0 ? edgeDigits(base) : randomDigits(base);
        t += pickFrom(tails);
        return t;
    }

private:
    // Digits of the base (16 and 10 for 0, 2 and the others), of a random
    // length: short ones most often, runs up to 40 now and then.
    std::string randomDigits(int base) {
        static const char hex[] = "0123456789abcdefABCDEF";
        static const char any[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const int length = pick(8) == 0 ? pick(41) : pick(12);
        std::string digits;
        for (int i = 0; i < length; ++i) {
            switch (base) {
            case 10: digits += static_cast<char>('0' + pick(10)); break;
            case 8: digits += static_cast<char>('0' + pick(8)); break;
            case 2: digits += static_cast<char>('0' + pick(2)); break;
            case 16:
            case 0: digits += hex[pick(22)]; break;
            default: digits += any[pick(62)]; break;
            }
        }
        return digits;
    }

    // A value next to a ceiling or a power of the base, written in the base.
    std::string edgeDigits(int base) {
        static const unsigned long long edges[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x0FFFFFFF,
                                                   0x10000000, 999999999,  1000000000, 0xFFFFFFFFFF};
        const unsigned long long value = pickFrom(edges) + static_cast<unsigned long long>(pick(5)) - 2;
        char digits[40];
        if (base == 10 || base == 0) {
            snprintf(digits, sizeof digits, "%llu", value);
        } else {
            snprintf(digits, sizeof digits, pick(2) ? "%llx" : "%llX", value);
        }
        return digits;
    }

    std::mt19937 rng_;
};

TEST(NumberReadingReference, RandomTextsReadAsTheRulesSay) {
    TextMaker maker(20261221);
    tarnlibc_test::GuardedPage page;
    ASSERT_TRUE(page.ok());
    for (int round = 0; round < 2000000; ++round) {
        const int base = maker.base();
        const std::string made = maker.text(base);
        // Every fourth text ends right before the inaccessible page.
        const char* text = maker.pick(4) == 0 ? page.place(made, static_cast<size_t>(maker.pick(3))) : made.c_str();
        char* expectedEnd = nullptr;
        char* end = nullptr;
        char** endOut = maker.pick(16) == 0 ? nullptr : &end;
        switch (maker.pick(4)) {
        case 0: {
            const long expected = referenceStrtoi(text, &expectedEnd, base, 0, kLong);
            ASSERT_EQ(expected, lib().strtol(text, endOut, base)) << "strtol \"" << made << "\" base " << base;
            break;
        }
        case 1: {
            const unsigned long expected = static_cast<unsigned>(
                referenceStrtoi(text, &expectedEnd, base, 0, kLong | kUnsigned));
            ASSERT_EQ(expected, lib().strtoul(text, endOut, base)) << "strtoul \"" << made << "\" base " << base;
            break;
        }
        default: {
            const int limit = maker.pick(2) == 0 ? 0 : maker.pick(16) - 1;
            const char flags = maker.pick(2) ? kUnsigned : 0;
            const int expected = referenceStrtoi(text, &expectedEnd, base, limit, flags);
            ASSERT_EQ(expected, lib().strtoi(text, endOut, base, limit, flags))
                << "strtoi \"" << made << "\" base " << base << " limit " << limit << " flags " << int{flags};
            break;
        }
        }
        if (endOut != nullptr) {
            ASSERT_EQ(expectedEnd - text, end - text) << '"' << made << "\" base " << base;
        }
    }
}

}  // namespace
