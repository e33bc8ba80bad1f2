// strtoi and its relatives, atoi and sscanf of TARNLIBC, called through the
// shared library's exported symbols.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/libc/guarded_page.h"
#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

constexpr char kUnsigned = 0x08;

struct ReadCase {
    const char* text;
    int base;
    long expected;
    int endOffset;  // where the end pointer stops, from the start of text
};

TEST(NumberReading, StrtolValuesAndEndPointers) {
    const ReadCase cases[] = {
        {"  -12abc", 10, -12, 5},
        {"xyz", 10, 0, 0},
        {"   xyz", 10, 0, 0},  // no digits: back to the start, before the white space
        {"0", 10, 0, 1},
        {"0x", 16, 0, 1},  // "0x" without hex digits is the number 0
        {"0x1F", 0, 31, 4},
        {"0X1f", 16, 31, 4},
        {"0x1F", 10, 0, 1},  // with base 10 the "x" ends the number
        {"017", 0, 15, 3},
        {"08", 0, 8, 2},
        {"0010", 0, 10, 4},
        {"-0x10", 0, -16, 5},
        {"zz", 40, 35 * 36 + 35, 2},  // a base above 36 acts as 36
        {"12", -5, 12, 2},            // a negative base is chosen from the text
        {"\t\n\v\f\r 7", 10, 7, 7},
        {"+7", 10, 7, 2},
        {"99999999999x", 10, 2147483647, 11},  // read to its end at the ceiling
        {"-99999999999", 10, -2147483647, 12},
        {"2147483647", 10, 2147483647, 10},
        {"-2147483647", 10, -2147483647, 11},
        {"101", 2, 5, 3},
        {"1012", 2, 5, 3},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(c.expected, lib().strtol(c.text, &end, c.base)) << c.text;
        EXPECT_EQ(c.endOffset, end - c.text) << c.text;
    }
}

TEST(NumberReading, StrtoulHasTheUnsignedCeilingAndIgnoresMinus) {
    char* end = nullptr;
    EXPECT_EQ(0xFFFFFFFFul, lib().strtoul("4294967296", &end, 10));
    EXPECT_EQ(0xFFFFFFFFul, lib().strtoul("4294967295", nullptr, 10));
    EXPECT_EQ(5ul, lib().strtoul("-5", &end, 10));
    EXPECT_EQ(0xDEADBEEFul, lib().strtoul("0xdeadbeef", nullptr, 0));
}

// Decimal and hex digits are read eight bytes at a time: runs of every
// length around eight and ten, leading zeros, the ceilings, bytes above 0x7F
// right after the digits, and texts that end at an inaccessible page.
TEST(NumberReading, LongRunsCeilingsAndTextsAtTheEndOfAPage) {
    struct WordCase {
        const char* text;
        int base;
        bool isUnsigned;
        unsigned long expected;
        int endOffset;
    };
    const WordCase cases[] = {
        {"1234567", 10, false, 1234567, 7},
        {"12345678", 10, false, 12345678, 8},
        {"123456789", 10, false, 123456789, 9},
        {"1234567890", 10, false, 1234567890, 10},
        {"00000000000012", 10, false, 12, 14},
        {"2147483647", 10, false, 0x7FFFFFFF, 10},
        {"2147483648", 10, false, 0x7FFFFFFF, 10},
        {"-2147483648", 10, false, static_cast<unsigned long>(-2147483647L), 11},
        {"4294967295", 10, true, 0xFFFFFFFF, 10},
        {"99999999999999999999x", 10, true, 0xFFFFFFFF, 20},
        {"12\xB5", 10, false, 12, 2},
        {"9\xFF", 10, false, 9, 1},
        {"DEADBEEF", 16, true, 0xDEADBEEF, 8},
        {"deadbeef0", 16, true, 0xFFFFFFFF, 9},
        {"80000000", 16, false, 0x7FFFFFFF, 8},
        {"0000000000000000f", 16, true, 15, 17},
        {"0x00000000ffffffff", 16, true, 0xFFFFFFFF, 18},
        {"aBcDeF", 16, true, 0xABCDEF, 6},
        {"ab\x80", 16, true, 0xAB, 2},
        {"f\xE6", 16, true, 15, 1},
        {"fg", 16, true, 15, 1},
        {"9:", 16, true, 9, 1},
        {"@A`a", 16, true, 0, 0},
    };
    tarnlibc_test::GuardedPage page;
    ASSERT_TRUE(page.ok());
    for (const auto& c : cases) {
        const std::string text = c.text;
        for (size_t before = 0; before < 9; ++before) {
            const char* t = page.place(text, before);
            char* end = nullptr;
            const unsigned long value = c.isUnsigned ? lib().strtoul(t, &end, c.base)
                                                     : static_cast<unsigned long>(lib().strtol(t, &end, c.base));
            EXPECT_EQ(
                c.isUnsigned ? c.expected : static_cast<unsigned long>(static_cast<long>(static_cast<int>(c.expected))),
                value)
                << '"' << c.text << "\" base " << c.base << ", " << before << " bytes before the boundary";
            EXPECT_EQ(c.endOffset, end - t) << '"' << c.text << '"';
        }
    }
}

TEST(NumberReading, DigitLimitCountsFromTheStartOfTheTextAndANegativeOneAdmitsNothing) {
    struct LimitCase {
        const char* text;
        int base;
        int limit;
        int expected;
        int endOffset;
    };
    const LimitCase cases[] = {
        {"  42", 10, 3, 4, 3},
        {"-123", 10, 2, -1, 2},
        {"0x1F", 16, 3, 1, 3},
        {"0x1F", 16, 2, 0, 1},  // the "x" beyond the limit stays
        {" 0", 10, 1, 0, 0},    // a leading "0" beyond the limit is not taken
        {"12345", 10, 0, 12345, 5},
        // A negative limit admits no character: nothing is read.
        {"12345", 10, -1, 0, 0},
        {"  -42", 10, -5, 0, 0},
        {"0x1F", 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(c.expected, lib().strtoi(c.text, &end, c.base, c.limit, 0)) << c.text << " limit " << c.limit;
        EXPECT_EQ(c.endOffset, end - c.text) << c.text << " limit " << c.limit;
    }
    char* untouched = reinterpret_cast<char*>(&untouched);
    EXPECT_EQ(0, lib().strtoi(nullptr, &untouched, 10, 0, kUnsigned));
    EXPECT_EQ(reinterpret_cast<char*>(&untouched), untouched);
}

TEST(NumberReading, AtoiWrapsWithoutCeiling) {
    EXPECT_EQ(7, lib().atoi(" +7"));
    EXPECT_EQ(1, lib().atoi("4294967297"));
    EXPECT_EQ(-12, lib().atoi("\t-12x"));
    EXPECT_EQ(0, lib().atoi("0x10"));
    EXPECT_EQ(0, lib().atoi(nullptr));
}

TEST(FormattedInput, IntegerDirectives) {
    struct IntCase {
        const char* input;
        const char* format;
        int expectedCount;
        int a, b;  // expected stores; -777 = left untouched
    };
    const IntCase cases[] = {
        {"12 34", "%d %d", 2, 12, 34},
        {"0 5", "%d %d", 2, 0, 5},
        {"abc", "%d", 1, 0, -777},
        {"", "%d", 1, 0, -777},
        {"12 34", "%*d %d", 1, -777, 34},
        {"  42", "%3d", 1, 4, -777},
        {"0x1F", "%x", 1, 31, -777},
        {"FF", "%X", 1, 255, -777},
        {"017", "%i", 1, 15, -777},
        {"08", "%i", 1, 8, -777},
        {"0010", "%i", 1, 10, -777},
        {"-0x10", "%i", 1, -16, -777},
        {"17", "%o", 1, 15, -777},
        {"-5", "%u", 1, 5, -777},
        {"99999999999", "%d", 1, 2147483647, -777},
        {"-99999999999", "%d", 1, -2147483647, -777},
        {"4294967295", "%u", 1, -1, -777},
        {"12345", "%2d%d", 2, 12, 345},
        {"7 8", "%ld %lld", 2, 7, 8},
        {"50%", "%d%%", 1, 50, -777},
        {"50", "%d%%", 1, 50, -777},  // the missing "%" ends the walk
        {"5x", "%dy%d", 1, 5, -777},
        {"1 2", "%d  %d", 1, 1, -777},  // a blank matches exactly one blank
        {"3", "%d%n", 1, 3, -777},
        {"3 4", "%d %", 1, 3, -777},  // an unfinished directive ends the walk
        {"3 4", "%d %q!d", 2, 3, 4},  // unknown letters are skipped
    };
    for (const auto& c : cases) {
        int a = -777, b = -777;
        EXPECT_EQ(c.expectedCount, lib().sscanf(c.input, c.format, &a, &b)) << c.input << " / " << c.format;
        EXPECT_EQ(c.a, a) << c.input << " / " << c.format;
        EXPECT_EQ(c.b, b) << c.input << " / " << c.format;
    }
}

TEST(FormattedInput, NullPointersAreTakenButNotStoredOrCounted) {
    int b = -777;
    EXPECT_EQ(1, lib().sscanf("1 2", "%d %d", static_cast<int*>(nullptr), &b));
    EXPECT_EQ(2, b);
}

TEST(FormattedInput, WordsStopOnlyAtABlank) {
    struct WordCase {
        const char* input;
        const char* format;
        int expectedCount;
        const char* a;
        const char* b;
        const char* rest;  // what a following %s finds, when given
    };
    const WordCase cases[] = {
        {"ab cd", "%s%s", 2, "ab", "cd", nullptr},     {"ab cd", "%s %s", 1, "ab", "", nullptr},
        {"abcdef", "%3s%s", 2, "abc", "def", nullptr}, {"a\tb\nc d", "%s%s", 2, "a\tb\nc", "d", nullptr},
        {" ab", "%s%s", 2, "", "ab", nullptr},  // at a blank the word is empty
        {"ab cd", "%*s%s", 1, "", "cd", nullptr},
    };
    for (const auto& c : cases) {
        char a[16] = "", b[16] = "";
        EXPECT_EQ(c.expectedCount, lib().sscanf(c.input, c.format, a, b)) << c.input << " / " << c.format;
        EXPECT_STREQ(c.a, a) << c.input << " / " << c.format;
        EXPECT_STREQ(c.b, b) << c.input << " / " << c.format;
    }
}

TEST(FormattedInput, CharactersGoThroughOnePointerEach) {
    char x = '-', y = '-', z = '-';
    EXPECT_EQ(2, lib().sscanf("xy", "%2c", &x, &y));
    EXPECT_EQ('x', x);
    EXPECT_EQ('y', y);

    x = y = z = '-';
    EXPECT_EQ(1, lib().sscanf("xyz", "%*2c%c", &x, &y, &z));
    EXPECT_EQ('-', x);
    EXPECT_EQ('-', y);
    EXPECT_EQ('z', z);

    x = y = '-';
    EXPECT_EQ(1, lib().sscanf(" q", "%c%*c", &x, &y));
    EXPECT_EQ(' ', x);

    // Past the end of the input nothing is stored and nothing read.
    x = y = z = '-';
    EXPECT_EQ(1, lib().sscanf("a", "%3c", &x, &y, &z));
    EXPECT_EQ('a', x);
    EXPECT_EQ('-', y);
    EXPECT_EQ('-', z);
}

TEST(FormattedInput, NullInputOrFormatStoresNothing) {
    int a = -777;
    EXPECT_EQ(0, lib().sscanf(nullptr, "%d", &a));
    EXPECT_EQ(0, lib().sscanf("5", nullptr, &a));
    EXPECT_EQ(-777, a);
}

}  // namespace
