// sprintf, the number writers and the string copies of TARNLIBC, called
// through the shared library's exported symbols.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/libc/guarded_page.h"
#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

// Flag bits for the last argument of the number writers, combined with |. kUpper picks capital
// letters for digits above 9, and kSign writes a "+" before a positive number.
constexpr char kZeroPad = 0x01, kLeft = 0x02, kSign = 0x04, kUpper = 0x40;
// Asks a writer to end its text with a NUL and to count it: -5 in width 4 with zero fill gives
// "-005" and a result of 5. The cast is needed because 0x80 does not fit a signed char.
constexpr char kNul = static_cast<char>(0x80);

// Goes through vsprintf because the arguments arrive as a va_list; the sprintf export is called
// directly in other tests. The expected text plus its NUL must fit in the 256 bytes.
std::string format(const char* fmt, ...) {
    char buffer[256];
    // With a filler other than zero, the NUL that ends the text can only have come from the
    // library.
    memset(buffer, '#', sizeof buffer);
    va_list args;
    va_start(args, fmt);
    const int count = lib().vsprintf(buffer, fmt, args);
    va_end(args);
    // The count is the text's length, and a NUL follows it.
    EXPECT_EQ(static_cast<size_t>(count), strlen(buffer)) << fmt;
    return buffer;
}

// The actual text is produced while the case array is being built, so every library call of a
// table has run before its first comparison.
struct FormatCase {
    const char* fmt;
    std::string actual;
    const char* expected;
};
// At least one argument must follow the format, since a comma precedes __VA_ARGS__; cases whose
// format takes none pass a dummy 0.
#define CASE(expected, fmt, ...) \
    FormatCase { fmt, format(fmt, __VA_ARGS__), expected }

// The sign counts towards the width and goes before zero fill but after blank fill: -42 in width 5
// is "-0042" or "  -42".
TEST(FormattedOutput, IntegerDirectivesFollowTheLayoutRules) {
    const FormatCase cases[] = {
        CASE("0", "%d", 0),
        CASE("    0", "%5d", 0),
        CASE("-0042", "%05d", -42),
        CASE("  -42", "%5d", -42),
        CASE("42   |", "%-5d|", 42),
        CASE(" 0042", "% 05d", 42),
        CASE("+5", "%+d", 5),
        CASE("-5", "% d", -5),
        CASE("  +42", "%+5d", 42),
        CASE("+42  |", "%+-5d|", 42),
        CASE("42   |", "%-05d|", 42),  // zero fill ignored when left-justified
        CASE("-2147483648", "%d", INT_MIN),
        CASE("4294967295", "%u", UINT_MAX),
        CASE("10", "%o", 8),
        CASE("ff", "%x", 255),
        CASE("FF", "%X", 255),
        CASE("+ff", "%+x", 255),
        CASE("+5", "%+u", 5),
        CASE(" ff", "% x", 255),
        CASE("7", "%i", 7),
        CASE("5    |10", "%5-d|%d", 5, 10),  // flags are read anywhere in a directive
        CASE("5", "%.3d", 5),                // integer directives ignore the precision
        CASE("0000000010", "%010d", 10),     // the second "0" is a width digit
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.fmt;
}

// Width and precision have no effect on %s, %c and %%, so "%-5.1s" still writes all of "ab".
// Letters such as l, q and hh are passed over until a known directive letter is reached.
TEST(FormattedOutput, StringCharacterAndUnknownDirectives) {
    const FormatCase cases[] = {
        CASE("ab", "%5s", "ab"),
        CASE("ab", "%-5.1s", "ab"),
        CASE("A7", "%c%d", 'A', 7),
        CASE("A", "%5c", 'A'),
        CASE("7", "%ld", 7),
        CASE("7", "%qd", 7),
        CASE("7", "%hhd", 7),
        CASE("50", "50%", 0),
        CASE("%", "%%", 0),
        CASE("%", "%5%", 0),
        CASE("x=1, y=two;", "x=%d, y=%s;", 1, "two"),
        CASE("(null)", "%s", static_cast<const char*>(nullptr)),
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.fmt;
}

// Digits are cut, not rounded: 0.29 is stored slightly below its decimal value, so two places give
// 0.28. Without a precision no fraction is written. An integer part of zero ignores the width, as
// "%8.2f" of 0.5 shows, and a result whose digits are all zero loses its minus sign.
TEST(FormattedOutput, FixedPointTruncatesAndDefaultsToNoFraction) {
    const FormatCase cases[] = {
        CASE("1.05", "%.2f", 1.05), CASE("2.00", "%.2f", 2.0), CASE("3", "%f", 3.7), CASE("-3", "%f", -3.7),
        CASE("-0.5", "%.1f", -0.5), CASE("-1.2", "%.1f", -1.25), CASE("    1.50", "%8.2f", 1.5),
        CASE("1.50    |", "%-8.2f|", 1.5), CASE("-0001.50", "%08.2f", -1.5), CASE("0.50", "%8.2f", 0.5),
        CASE("0.28", "%.2f", 0.29),
        // The binary values lie just below the decimal ones: no digit rounds up.
        CASE("0.5", "%.1f", 0.6), CASE("-0.599999", "%.6f", -0.6), CASE("0.123456788", "%.9f", 0.123456789),
        CASE("-40.57028999", "%.8f", -40.57029), CASE("0.0", "%.1f", -0.01), CASE("0.99", "%.2f", 0.999),
        CASE("+1.5", "%+.1f", 1.5), CASE("1.000000001", "%.9f", 1.000000001),
        // Products that an extended-precision multiply rounds up to the next
        // integer: the digits are truncated from the exact product.
        CASE("0.79495", "%.5f", 0.79496), CASE("0.500212560", "%.9f", 0.500212561),
        CASE("1.000000001", "%.12f", 1.000000001),  // precision is held at 9 digits
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.fmt;
}

// A directive cut off by the end of the format writes nothing, and the text before it stays. These
// formats take no arguments, so format is called without CASE.
TEST(FormattedOutput, UnfinishedDirectiveAndNullBuffer) {
    EXPECT_EQ("ab", format("ab%"));
    EXPECT_EQ("ab", format("ab%-5l"));
    EXPECT_EQ(0, lib().sprintf(nullptr, "%d", 5));
}

TEST(FormattedOutput, OutOfRangeFloatsAreWrittenWithoutFault) {
    // Beyond 32 bits the integer part is the unit's indefinite value; what
    // matters is a bounded, terminated text.
    for (double value : {1e12, -1e12, __builtin_nan(""), __builtin_inf()}) {
        const std::string text = format("%.3f", value);
        EXPECT_FALSE(text.empty());
        // A sign, ten digits, the point and three decimals make 15 characters, which leaves the
        // bound some slack.
        EXPECT_LT(text.size(), 20u) << text;
    }
}

// Both texts are std::string, so a NUL written by the library takes part in the comparison.
struct WriterCase {
    const char* name;
    int result;
    std::string text;  // the bytes up to the first untouched '#'
    int expectedResult;
    std::string expectedText;
};

// Runs a number writer on a buffer filled with '#' and reports what it wrote.
template <typename Writer>
WriterCase run(const char* name, Writer writer, int expectedResult, std::string expectedText) {
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    const int result = writer(buffer);
    // The first '#' left marks the end of the output, so a case must not write a '#' itself and
    // must leave at least one of the 64 bytes untouched.
    const char* untouched = static_cast<const char*>(memchr(buffer, '#', sizeof buffer));
    return {name, result, std::string(buffer, untouched - buffer), expectedResult, std::move(expectedText)};
}

TEST(NumberWriters, LimitsBasesAndTermination) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL: "123\0"s has four characters. itosn and uitosn keep the
    // leading digits when bufsize is too small, while uitos with too few digits keeps the low
    // ones. The NUL of itosn comes on top of bufsize: with bufsize 3 it writes four bytes, so a
    // caller needs one byte more.
    const WriterCase cases[] = {
        run(
            "itosn cuts the low digits", [](char* b) { return lib().itosn(b, 3, 12345, 0, 10, 0); }, 3, "123"),
        run(
            "itosn NUL after the cut", [](char* b) { return lib().itosn(b, 3, 12345, 0, 10, kNul); }, 4, "123\0"s),
        run(
            "itosn width held to bufsize", [](char* b) { return lib().itosn(b, 4, 7, 10, 10, 0); }, 4, "   7"),
        run(
            "itosn sign survives the cut", [](char* b) { return lib().itosn(b, 2, -987, 0, 10, 0); }, 2, "-9"),
        run(
            "itosn base 37", [](char* b) { return lib().itosn(b, 10, 5, 0, 37, 0); }, 0, ""),
        run(
            "itosn base 0", [](char* b) { return lib().itosn(b, 10, 5, 0, 0, 0); }, 0, ""),
        run(
            "itos base 1", [](char* b) { return lib().itos(b, 5, 0, 1, 0); }, 0, ""),
        run(
            "itosn bufsize 0", [](char* b) { return lib().itosn(b, 0, 5, 0, 10, kNul); }, 0, ""),
        run(
            "itos base 36 upper", [](char* b) { return lib().itos(b, 35 * 36 + 10, 0, 36, kUpper); }, 2, "ZA"),
        run(
            "itos base 2", [](char* b) { return lib().itos(b, 5, 0, 2, 0); }, 3, "101"),
        run(
            "itos NUL counted", [](char* b) { return lib().itos(b, -5, 4, 10, kZeroPad | kNul); }, 5, "-005\0"s),
        run(
            "itos sign left", [](char* b) { return lib().itos(b, 5, 4, 10, kSign | kLeft); }, 4, "+5  "),
        run(
            "uitos leading zeros", [](char* b) { return lib().uitos(b, 5, 3, 10, 0); }, 3, "005"),
        run(
            "uitosn stops at bufsize", [](char* b) { return lib().uitosn(b, 2, 0x1234, 4, 16, kUpper); }, 2, "12"),
        run(
            "uitos too few digits keeps the low ones", [](char* b) { return lib().uitos(b, 1234, 2, 10, 0); }, 2, "34"),
        run(
            "uitos ignores sign, fill and NUL", [](char* b) { return lib().uitos(b, 7, 2, 10, kSign | kNul); }, 2,
            "07"),
        run(
            "uitos more digits than 32 bits hold", [](char* b) { return lib().uitos(b, 0xFFFFFFFFu, 34, 2, 0); }, 34,
            "00" + std::string(32, '1')),
        run(
            "uitos digit count 0", [](char* b) { return lib().uitos(b, 5, 0, 10, 0); }, 0, ""),
        run(
            "uitos base 0", [](char* b) { return lib().uitos(b, 5, 3, 0, 0); }, 0, ""),
        run(
            "uitosn bufsize 0", [](char* b) { return lib().uitosn(b, 0, 5, 3, 10, 0); }, 0, ""),
        run(
            "ftos integer part only", [](char* b) { return lib().ftos(b, -2.75, 4, 0, kNul); }, 5, "  -2\0"s),
        run(
            "ftos NUL after the fraction", [](char* b) { return lib().ftos(b, 1.5, 0, 2, kNul); }, 5, "1.50\0"s),
        run(
            "ftos zero part ignores width", [](char* b) { return lib().ftos(b, 0.25, 8, 2, kZeroPad); }, 4, "0.25"),
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expectedResult, c.result) << c.name;
        EXPECT_EQ(c.expectedText, c.text) << c.name;
    }
    // Null buffers are tested outside the table because run always supplies a real one.
    EXPECT_EQ(0, lib().itos(nullptr, 5, 0, 10, 0));
    EXPECT_EQ(0, lib().uitos(nullptr, 5, 3, 10, 0));
    EXPECT_EQ(0, lib().ftos(nullptr, 1.5, 0, 2, 0));
}

// 2 to the power 32 leaves only zero bits in 32, hence 0. A negative exponent gives 1, just as
// exponent 0 does.
TEST(NumberWriters, PowerWrapsIn32Bits) {
    EXPECT_EQ(1, lib().power(7, 0));
    EXPECT_EQ(1000000000, lib().power(10, 9));
    EXPECT_EQ(0, lib().power(2, 32));
    EXPECT_EQ(-8, lib().power(-2, 3));
    EXPECT_EQ(1, lib().power(5, -1));
}

// The formatter copies literals and strings eight bytes at a time and
// writes digits straight into the buffer: a format, a string argument and
// the buffer itself that each end at an inaccessible page give the text
// they give elsewhere, with nothing read or written past them.
TEST(FormattedOutput, TextsAndBuffersThatEndAtAPage) {
    tarnlibc_test::GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::string words[] = {"", "a", "seven..", "eight...", "nine.....", "a longer word of text"};
    const char* const formats[] = {"%s", "[%s]", "literal %s and %d", "x%sy", "%s%5d%%", "%s|%-9d|"};
    // Shifting the texts by 0 to 8 bytes takes them through every alignment of an eight-byte read,
    // with shift 0 putting the NUL on the last accessible byte.
    for (const char* fmt : formats)
        for (const std::string& word : words)
            for (size_t before = 0; before < 9; ++before) {
                char expected[128];
                // The system's snprintf serves as the reference, so the formats may only use
                // directives on which both libraries agree. Formats without %d simply ignore the
                // surplus -42.
                snprintf(expected, sizeof expected, fmt, word.c_str(), -42);
                char out[128];
                // Both texts share one page: the word ends 200 bytes before the format does, so
                // they stay apart as long as a format with its NUL is no longer than that.
                const int n = lib().sprintf(out, page.place(fmt, before), page.place(word, 200 + before), -42);
                EXPECT_STREQ(expected, out) << fmt << " of \"" << word << '"';
                EXPECT_EQ(static_cast<int>(strlen(expected)), n);
                // Exactly enough room for the text and its NUL, so one byte more would fault. This
                // overwrites the texts placed on the page, which is why the next call takes the
                // original strings.
                char* tight = page.last(strlen(expected) + 1);
                EXPECT_EQ(n, lib().sprintf(tight, fmt, word.c_str(), -42));
                EXPECT_STREQ(expected, tight);
                char copy[64];
                // strcpy2 counts the NUL, unlike sprintf, hence the + 1.
                EXPECT_EQ(static_cast<int>(word.size()) + 1, lib().strcpy2(copy, page.place(word, before)));
                EXPECT_EQ(word, copy);
            }
    // Eleven characters and a NUL: the longest text a 32-bit %d can give without a width.
    char* tight = page.last(12);
    EXPECT_EQ(11, lib().sprintf(tight, "%d", -2147483647 - 1));
    EXPECT_STREQ("-2147483648", tight);
    tight = page.last(9);
    // Eight digits plus the NUL requested by kNul, which itos includes in its result.
    EXPECT_EQ(9, lib().itos(tight, 255, 8, 16, kZeroPad | kNul));
    EXPECT_STREQ("000000ff", tight);
}

// The '#' checked after each copy shows where writing stopped.
TEST(StringCopies, CountWhatTheyCopy) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(4, lib().strcpy2(buffer, "abc"));
    EXPECT_EQ(0, memcmp(buffer, "abc\0#", 5));

    memset(buffer, '#', sizeof buffer);
    // All five bytes are written, the rest filled with NULs, but the result counts only "ab" and
    // its first NUL.
    EXPECT_EQ(3, lib().strncpy2(buffer, "ab", 5));
    EXPECT_EQ(0, memcmp(buffer, "ab\0\0\0#", 6));

    memset(buffer, '#', sizeof buffer);
    // When the limit cuts the source, no NUL is written and the result is the limit itself, so the
    // caller has to terminate the text.
    EXPECT_EQ(2, lib().strncpy2(buffer, "abc", 2));
    EXPECT_EQ(0, memcmp(buffer, "ab#", 3));

    memset(buffer, '#', sizeof buffer);
    // A zero or negative limit leaves the buffer untouched.
    EXPECT_EQ(0, lib().strncpy2(buffer, "abc", 0));
    EXPECT_EQ(0, lib().strncpy2(buffer, "abc", -3));
    EXPECT_EQ('#', buffer[0]);
}

}  // namespace
