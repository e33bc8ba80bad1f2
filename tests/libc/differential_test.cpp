// TARNLIBC against the host's libc: case for case where the rules agree, and
// a table of the cases where they must differ, each with both results.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

// Runs the library and the host's C functions on the same input and compares texts, values, counts
// and end offsets. The random tests draw directives, numbers and tokens from helpers that stay
// inside the rules both sides share, so a mismatch there is a failure. The table tests step
// outside those rules and pin one expected result for each side. The random engines start from
// fixed seeds, so a failing round comes back on the next run. For %f the reference is the host's
// exact expansion, cut at the wanted digit, because the host itself rounds.
std::string ours(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    lib().vsprintf(buffer, fmt, args);
    va_end(args);
    return buffer;
}

// vsnprintf cuts at the buffer's size, while the call in ours is given no size, so a text made by
// both must stay under 512 characters.
std::string host(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// INT_MIN has no positive counterpart in an int, so a writer that simply negates its value goes
// wrong there; INT_MIN + 1 is the lowest value that can be negated.
const int kInterestingInts[] = {0, 1, -1, 7, -42, 255, 1000, 65535, -65536, 123456789, INT_MAX, INT_MIN, INT_MIN + 1};

// A directive with ISO-ordered flags and width. "+" and " " are left out for
// unsigned conversions, where ISO C ignores them and this library does not.
std::string integerDirective(std::mt19937& rng, char conversion) {
    const bool isUnsigned = strchr("uoxX", conversion) != nullptr;
    // Flags are appended in the order of this string, so a "0" comes last and just before the
    // width. With "-" and "0" drawn and width 7 the directive is "%-07d", where zero fill must
    // give way to left justification.
    const char* flagSet = isUnsigned ? "-0" : "-+ 0";
    std::string d = "%";
    for (const char* f = flagSet; *f; ++f)
        if (rng() % 3 == 0) d += *f;
    if (rng() % 2) d += std::to_string(rng() % 14 + 1);
    d += conversion;
    return d;
}

TEST(Differential, IntegerAndStringFormattingAgreesWithHostSnprintf) {
    std::mt19937 rng(12345);
    const char conversions[] = "diuoxX";
    int checked = 0;
    for (int round = 0; round < 4000; ++round) {
        const char conversion = conversions[rng() % 6];
        const std::string directive = integerDirective(rng, conversion);
        const int value = rng() % 3 ? kInterestingInts[rng() % (sizeof kInterestingInts / sizeof(int))]
                                    : static_cast<int>(rng());
        ASSERT_EQ(host(directive.c_str(), value), ours(directive.c_str(), value)) << directive << " of " << value;
        ++checked;
    }
    // Mixed formats with literals, strings and characters.
    const char* words[] = {"", "a", "hello", "with space", "%d"};
    for (int round = 0; round < 1000; ++round) {
        // The word "%d" arrives as an argument of %s, so its percent sign must come out as text. A
        // directive that took too few or too many arguments would shift the later ones and show in
        // the same comparison.
        const std::string fmt = "<" + integerDirective(rng, 'd') + "|%s|%c|" + integerDirective(rng, 'x') + "%%>";
        const int a = static_cast<int>(rng());
        const char* s = words[rng() % 5];
        const int c = 'A' + static_cast<int>(rng() % 26);
        const unsigned x = static_cast<unsigned>(rng());
        ASSERT_EQ(host(fmt.c_str(), a, s, c, x), ours(fmt.c_str(), a, s, c, x)) << fmt;
        ++checked;
    }
    // ASSERT_EQ leaves the test at the first mismatch, so this total confirms that both loops ran
    // to their end.
    EXPECT_EQ(5000, checked);
}

// A number text that strtol/strtoul read the same way in both libraries:
// in range, and for base 0 without a leading zero before an 8 or 9.
std::string numberText(std::mt19937& rng, int base, bool allowMinus, unsigned long long maxMagnitude,
                       long long* magnitudeOut) {
    static const char* spaces[] = {"", " ", "  ", "\t", "\n "};
    static const char* tails[] = {"", "x", " 5", "g", "9", ";", "8"};
    std::string text = spaces[rng() % 5];
    bool negative = false;
    if (allowMinus && rng() % 3 == 0) {
        text += '-';
        negative = true;
    } else if (rng() % 4 == 0) {
        text += '+';
    }
    const unsigned long long magnitude = (static_cast<unsigned long long>(rng()) << 16 ^ rng()) % (maxMagnitude + 1);
    char digits[80];
    int shownBase = base;
    switch (base) {
    case 8: snprintf(digits, sizeof digits, "%llo", magnitude); break;
    case 16: snprintf(digits, sizeof digits, rng() % 2 ? "0x%llx" : "%llX", magnitude); break;
    case 0:
        shownBase = static_cast<int>(rng() % 3);
        snprintf(digits, sizeof digits, shownBase == 0 ? "%llu" : shownBase == 1 ? "0%llo" : "0x%llx", magnitude);
        break;
    default: snprintf(digits, sizeof digits, "%llu", magnitude); break;
    }
    text += digits;
    // A tail that is not a digit of the base the number was read in.
    const char* tail = tails[rng() % 7];
    const bool tailIsDigit = (tail[0] == '9' || tail[0] == '8') && shownBase != 8 && shownBase != 1;
    if (!tailIsDigit && !(tail[0] == 'x' && (digits[0] == '0' && digits[1] == '\0'))) text += tail;
    *magnitudeOut = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return text;
}

TEST(Differential, StrtolAndStrtoulAgreeWithTheHostInRange) {
    std::mt19937 rng(777);
    const int bases[] = {10, 8, 16, 0};
    for (int round = 0; round < 6000; ++round) {
        const int base = bases[rng() % 4];
        long long magnitude = 0;
        const bool isUnsigned = rng() % 2;
        // Unsigned texts carry no minus, which the library ignores where the host negates. Signed
        // magnitudes stop at 0x7FFFFFFF, so the lowest value is -2147483647, where the library
        // holds negative input; -2147483648 would already differ.
        const std::string text = isUnsigned ? numberText(rng, base, false, 0xFFFFFFFFull, &magnitude)
                                            : numberText(rng, base, true, 0x7FFFFFFFull, &magnitude);
        char* ourEnd = nullptr;
        char* hostEnd = nullptr;
        if (isUnsigned) {
            const unsigned long theirs = strtoul(text.c_str(), &hostEnd, base);
            ASSERT_EQ(theirs, lib().strtoul(text.c_str(), &ourEnd, base)) << '"' << text << "\" base " << base;
        } else {
            const long theirs = strtol(text.c_str(), &hostEnd, base);
            ASSERT_EQ(theirs, lib().strtol(text.c_str(), &ourEnd, base)) << '"' << text << "\" base " << base;
        }
        ASSERT_EQ(hostEnd - text.c_str(), ourEnd - text.c_str()) << '"' << text << "\" base " << base;
    }
}

// One sscanf directive with the input token it reads.
struct ScanItem {
    std::string directive;
    std::string token;
    bool isWord;
    bool isChar;
};

ScanItem scanItem(std::mt19937& rng, bool afterWord) {
    switch (rng() % (afterWord ? 6 : 7)) {
    case 0:
        return {"%d", (rng() % 4 == 0 ? "+" : "") + std::to_string(static_cast<int>(rng()) & 0x7FFFFFFF), false, false};
    case 1: {
        const unsigned v = static_cast<unsigned>(rng());
        return {"%u", std::to_string(v), false, false};
    }
    case 2: {
        char t[16];
        snprintf(t, sizeof t, rng() % 2 ? "0x%x" : "%X", static_cast<unsigned>(rng()));
        return {rng() % 2 ? "%x" : "%X", t, false, false};
    }
    case 3: {
        char t[16];
        snprintf(t, sizeof t, "%o", static_cast<unsigned>(rng() % 0x7FFFFFFF));
        return {"%o", t, false, false};
    }
    case 4: {
        const int v = static_cast<int>(rng() % 2000000) - 1000000;
        char t[24];
        const int kind = rng() % 3;
        if (kind == 0 || v == 0)
            snprintf(t, sizeof t, "%d", v);
        else
            snprintf(t, sizeof t, kind == 1 ? "%s0x%x" : "%s0%o", v < 0 ? "-" : "",
                     static_cast<unsigned>(v < 0 ? -v : v));
        return {"%i", t, false, false};
    }
    case 5: {
        static const char* words[] = {"a", "word", "x1", "--", "%%"};
        return {"%s", words[rng() % 5], true, false};
    }
    default: {
        const char c = static_cast<char>('a' + rng() % 26);
        return {"%c", std::string(1, c), false, true};
    }
    }
}

TEST(Differential, SscanfAgreesWithTheHostWhereTheRulesDo) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        const int count = 1 + rng() % 4;
        std::string format, input;
        std::vector<ScanItem> items;
        bool afterWord = false;
        for (int i = 0; i < count; ++i) {
            items.push_back(scanItem(rng, afterWord));
            // After a word, which swallows its blank, the format has no blank.
            if (i > 0) {
                input += ' ';
                // The library's %s takes the blank behind its word, and the host's next number or
                // %s skips it unasked, so leaving it out of the format suits both. The input "5
                // word 7" gets the format "%d %s%u".
                if (!afterWord) format += ' ';
            }
            format += items.back().directive;
            input += items.back().token;
            afterWord = items.back().isWord;
        }
        // Both sides start from zeros, so the slots a directive does not write compare equal, and
        // a character stored by %c is followed by a NUL and can be compared as a string.
        int ourInts[4] = {}, hostInts[4] = {};
        char ourWords[4][16] = {}, hostWords[4][16] = {};
        void* ourArgs[4];
        void* hostArgs[4];
        for (int i = 0; i < 4; ++i) {
            const bool text = i < count && (items[i].isWord || items[i].isChar);
            ourArgs[i] = text ? static_cast<void*>(ourWords[i]) : static_cast<void*>(&ourInts[i]);
            hostArgs[i] = text ? static_cast<void*>(hostWords[i]) : static_cast<void*>(&hostInts[i]);
        }
        const int theirs = sscanf(input.c_str(), format.c_str(), hostArgs[0], hostArgs[1], hostArgs[2], hostArgs[3]);
        const int mine = lib().sscanf(input.c_str(), format.c_str(), ourArgs[0], ourArgs[1], ourArgs[2], ourArgs[3]);
        // Checked before the library's count, so that a generated case the host cannot read whole
        // is not blamed on the library.
        ASSERT_EQ(count, theirs) << "generated case not read whole: \"" << input << "\" with \"" << format << '"';
        ASSERT_EQ(theirs, mine) << '"' << input << "\" with \"" << format << '"';
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(hostInts[i], ourInts[i]) << '"' << input << "\" with \"" << format << "\" item " << i;
            ASSERT_STREQ(hostWords[i], ourWords[i]) << '"' << input << "\" with \"" << format << "\" item " << i;
        }
    }
}

// The exact decimal expansion of a double: the host prints every digit when
// asked for more than the 1074 fraction digits a double can have.
std::string exactExpansion(double value) {
    static char expansion[1200];
    // A value below 2^31 in magnitude needs at most a sign, ten integer digits, the point, 1100
    // fraction digits and the NUL, 1113 bytes in all. A much larger double would be cut short.
    snprintf(expansion, sizeof expansion, "%.1100f", value);
    return expansion;
}

// What %.<precision>f must give: the expansion cut after `precision`
// fraction digits, with "-" only where a digit is not zero.
std::string exactTruncation(const std::string& expansion, int precision) {
    const size_t point = expansion.find('.');
    std::string text = expansion.substr(0, precision == 0 ? point : point + 1 + static_cast<size_t>(precision));
    // With precision 1, -0.01 is first cut to "-0.0". Nothing but sign, zeros and point is left,
    // so the sign goes; "-0.5" keeps its sign because of the 5.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

// Random doubles whose integer part fits 32 bits, of three kinds: short
// decimals (whose binary values lie within a hair of a digit boundary, where
// a rounded product goes wrong), any bit pattern of such a magnitude
// (subnormals included), and values next to an integer.
double randomFixedPointValue(std::mt19937_64& rng) {
    switch (rng() % 3) {
    case 0: {
        const int digits = static_cast<int>(rng() % 9) + 1;
        unsigned long long scale = 1;
        // After the loop scale is 10 to the power digits, so the fraction drawn below it fits that
        // many columns. The padding keeps its place value: with 3 digits a fraction of 7 becomes
        // ".007".
        for (int i = 0; i < digits; ++i) scale *= 10;
        const unsigned long long whole = rng() % 4 == 0 ? rng() % 2147483647u : rng() % 100;
        char text[40];
        snprintf(text, sizeof text, "%s%llu.%0*llu", rng() % 2 ? "-" : "", whole, digits,
                 static_cast<unsigned long long>(rng() % scale));
        return strtod(text, nullptr);
    }
    case 1: {
        // Biased exponents 0 (subnormal) to 1053 (values below 2^31).
        const uint64_t exponent = rng() % 1054;
        // The mask keeps the sign and the 52 fraction bits and clears the exponent field for the
        // drawn one. Exponent 1053 less the bias of 1023 is 30, which keeps the magnitude under
        // 2^31.
        const uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        double value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    default: {
        const double whole = static_cast<double>(static_cast<int>(rng() % 2000001) - 1000000);
        // A step down from 5 must print as 4.999 at three digits, and a step up as 5.000.
        return nextafter(whole, rng() % 2 ? 1e9 : -1e9);
    }
    }
}

TEST(Differential, FixedPointIsTheExactTruncationOfRandomDoubles) {
    std::mt19937_64 rng(20261221);
    for (int round = 0; round < 60000; ++round) {
        const double value = randomFixedPointValue(rng);
        // The long expansion is made once per value and then cut for ten precisions. They end at 9
        // because the library holds the precision there.
        const std::string expansion = exactExpansion(value);
        for (int precision = 0; precision <= 9; ++precision) {
            const std::string directive = "%." + std::to_string(precision) + "f";
            ASSERT_EQ(exactTruncation(expansion, precision), ours(directive.c_str(), value))
                << directive << " of " << host("%.25g", value);
        }
    }
}

// Where the rules differ on purpose, both results, so a change on either
// side shows.
TEST(Differential, OutputCasesThatDifferFromTheHost) {
    struct Row {
        std::string ours;
        std::string host;
        const char* expectedOurs;
        const char* expectedHost;
        const char* why;
    };
    const Row rows[] = {
        {ours("%f", 3.7), host("%f", 3.7), "3", "3.700000", "default precision 0"},
        {ours("%.2f", 0.999), host("%.2f", 0.999), "0.99", "1.00", "no rounding"},
        {ours("%5s", "ab"), host("%5s", "ab"), "ab", "   ab", "width ignored for %s"},
        {ours("%3c", 'q'), host("%3c", 'q'), "q", "  q", "width ignored for %c"},
        {ours("%+u", 5u), host("%+u", 5u), "+5", "5", "sign flag acts on unsigned"},
        {ours("% x", 255u), host("% x", 255u), " ff", "ff", "space flag acts on unsigned"},
        {ours("%.3d", 5), host("%.3d", 5), "5", "005", "integer precision ignored"},
        {ours("%#x", 255u), host("%#x", 255u), "ff", "0xff", "'#' is skipped"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.expectedOurs, r.ours) << r.why;
        EXPECT_EQ(r.expectedHost, r.host) << r.why;
    }
}

TEST(Differential, InputCasesThatDifferFromTheHost) {
    struct Row {
        const char* input;
        const char* format;
        int oursCount, oursA, oursB;
        int hostCount, hostA, hostB;
        const char* why;
    };
    const Row rows[] = {
        {"abc", "%d", 1, 0, -1, 0, -1, -1, "a conversion never fails"},
        {"", "%d", 1, 0, -1, EOF, -1, -1, "no end-of-input result"},
        {"-5", "%u", 1, 5, -1, 1, -5, -1, "'-' ignored for unsigned"},
        {"08", "%i", 1, 8, -1, 1, 0, -1, "leading 0 before 8 is decimal"},
        {"0010", "%i", 1, 10, -1, 1, 8, -1, "leading 0 before 0 is decimal"},
        {"  42", "%3d", 1, 4, -1, 1, 42, -1, "width counts the blanks"},
        {"12 34", "%*d %d", 1, -1, 34, 1, 34, -1, "suppressed directive takes its pointer"},
        {"1 2", "%d  %d", 1, 1, -1, 2, 1, 2, "a blank matches exactly one blank"},
        {"1 \n2", "%d %d", 2, 1, 2, 2, 1, 2, "(agree: the number skips white space)"},
    };
    for (const auto& r : rows) {
        // -1 marks a variable that got no store; no row reads it as a value. With "%*d %d" the
        // library's suppressed directive uses up &oa, so 34 lands in ob, while the host puts it in
        // ha.
        int oa = -1, ob = -1, ha = -1, hb = -1;
        EXPECT_EQ(r.oursCount, lib().sscanf(r.input, r.format, &oa, &ob)) << r.why;
        EXPECT_EQ(r.oursA, oa) << r.why;
        EXPECT_EQ(r.oursB, ob) << r.why;
        EXPECT_EQ(r.hostCount, sscanf(r.input, r.format, &ha, &hb)) << r.why;
        EXPECT_EQ(r.hostA, ha) << r.why;
        EXPECT_EQ(r.hostB, hb) << r.why;
    }

    char ourA[8] = "", ourB[8] = "", hostA[8] = "", hostB[8] = "";
    // The word has taken the blank, so the blank in the format meets "c", does not match and ends
    // the walk with one item counted.
    EXPECT_EQ(1, lib().sscanf("ab cd", "%s %s", ourA, ourB)) << "the word swallows its blank";
    EXPECT_EQ(2, sscanf("ab cd", "%s %s", hostA, hostB));
    lib().sscanf("a\tb c", "%s", ourA);
    sscanf("a\tb c", "%s", hostA);
    EXPECT_STREQ("a\tb", ourA) << "only a blank ends a word";
    EXPECT_STREQ("a", hostA);

    struct StrtolRow {
        const char* text;
        int base;
        long oursValue;
        int oursEnd;
        long hostValue;
        int hostEnd;  // -1: the host gives no end pointer
        const char* why;
    };
    // The digit z counts 35, so "zz" in base 36 is 35 * 36 + 35 = 1295. The host can hold
    // -99999999999 only where long is wider than 32 bits, hence the choice by sizeof(long).
    const StrtolRow strtolRows[] = {
        {"08", 0, 8, 2, 0, 1, "base 0: '08' is decimal"},
        {"0010", 0, 10, 4, 8, 4, "base 0: '0010' is decimal"},
        {"-99999999999", 10, -2147483647, 12, static_cast<long>(sizeof(long) == 4 ? LONG_MIN : -99999999999LL), 12,
         "32-bit ceiling, negated"},
        {"zz", 40, 35 * 36 + 35, 2, 0, -1, "a base above 36 acts as 36"},  // the host rejects the base
    };
    for (const auto& r : strtolRows) {
        char* ourEnd = nullptr;
        char* hostEnd = nullptr;
        EXPECT_EQ(r.oursValue, lib().strtol(r.text, &ourEnd, r.base)) << r.why;
        EXPECT_EQ(r.oursEnd, ourEnd - r.text) << r.why;
        EXPECT_EQ(r.hostValue, strtol(r.text, &hostEnd, r.base)) << r.why;
        // For the rejected base hostEnd may still be null, so no offset is taken from it.
        if (r.hostEnd >= 0) {
            EXPECT_EQ(r.hostEnd, hostEnd - r.text) << r.why;
        }
    }
}

}  // namespace
