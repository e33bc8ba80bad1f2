// Character classes, x87 math and kernel-log printing of TARNLIBC, called
// through the shared library's exported symbols.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

// Both ends are included.
struct Range {
    int from, to;
};

struct ClassCase {
    const char* name;
    int (*classifier)(int);
    std::vector<Range> trueFor;
};

TEST(CharacterClasses, ExactlyTheListedCodesOver7BitAscii) {
    const auto& l = lib();
    const ClassCase cases[] = {
        {"isascii", l.isascii, {{0, 127}}},
        {"isdigit", l.isdigit, {{48, 57}}},
        {"isupper", l.isupper, {{65, 90}}},
        {"islower", l.islower, {{97, 122}}},
        {"isalpha", l.isalpha, {{65, 90}, {97, 122}}},
        {"isalnum", l.isalnum, {{48, 57}, {65, 90}, {97, 122}}},
        {"isblank", l.isblank, {{9, 9}, {32, 32}}},
        {"iscntrl", l.iscntrl, {{0, 31}, {127, 127}}},
        {"isgraph", l.isgraph, {{33, 126}}},
        {"isprint", l.isprint, {{32, 126}}},
        {"ispunct", l.ispunct, {{33, 47}, {58, 64}, {91, 96}, {123, 126}}},
        {"isspace", l.isspace, {{9, 13}, {32, 32}}},
        {"isxdigit", l.isxdigit, {{48, 57}, {65, 70}, {97, 102}}},
    };
    for (const auto& c : cases) {
        // Goes well beyond 0 to 255 on both sides, so a classifier that indexed a table without a
        // range check would read outside it.
        for (int ch = -300; ch <= 400; ++ch) {
            int expected = 0;
            for (const auto& r : c.trueFor)
                if (ch >= r.from && ch <= r.to) expected = 1;
            // The result must be exactly 1 or 0; the C standard would allow any non-zero value for
            // true.
            ASSERT_EQ(expected, c.classifier(ch)) << c.name << "(" << ch << ")";
        }
    }
}

TEST(CharacterClasses, CaseMappingTouchesOnlyAsciiLetters) {
    for (int ch = -300; ch <= 400; ++ch) {
        ASSERT_EQ(ch >= 'a' && ch <= 'z' ? ch - 32 : ch, lib().toupper(ch)) << ch;
        ASSERT_EQ(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch, lib().tolower(ch)) << ch;
    }
}

const double kPi = 3.14159265358979323846;

TEST(X87Math, ResultsAndEdgeCases) {
    const auto& l = lib();
    struct MathCase {
        const char* name;
        double actual;
        double expected;
    };
    const MathCase cases[] = {
        {"tan(0)", l.tan(0.0), 0.0},
        {"tan(pi/4)", l.tan(kPi / 4), 1.0},
        {"sin(pi/6)", l.sin(kPi / 6), 0.5},
        {"cos(pi/3)", l.cos(kPi / 3), 0.5},
        {"sqrt(2)", l.sqrt(2.0), 1.4142135623730951},
        {"atan(1)", l.atan(1.0), kPi / 4},
        {"atan2(1, 0)", l.atan2(1.0, 0.0), kPi / 2},
        {"atan2(0, -1)", l.atan2(0.0, -1.0), kPi},
        {"atan2(-1, -1)", l.atan2(-1.0, -1.0), -3 * kPi / 4},
        {"acos(-1)", l.acos(-1.0), kPi},
        {"acos(1)", l.acos(1.0), 0.0},
        {"acos(0.5)", l.acos(0.5), kPi / 3},
        {"floor(-2.5)", l.floor(-2.5), -3.0},
        {"floor(-2.0)", l.floor(-2.0), -2.0},
        {"floor(2.7)", l.floor(2.7), 2.0},
    };
    // The tolerance is absolute. Near pi, neighbouring doubles lie about 4.4e-16 apart, so it
    // allows an error of roughly two steps there.
    for (const auto& c : cases) EXPECT_NEAR(c.expected, c.actual, 1e-15) << c.name;

    // NaN is not equal to anything, itself included, so these results need isnan() and cannot go
    // in the table.
    EXPECT_TRUE(isnan(l.sqrt(-1.0)));
    EXPECT_TRUE(isnan(l.acos(1.5)));
    // Callers can therefore get a "sine" far outside -1 to 1 for huge arguments.
    EXPECT_EQ(1e300, l.sin(1e300));  // beyond 2^63 the unit leaves x unchanged
    EXPECT_EQ(1e300, l.cos(1e300));
    EXPECT_EQ(-1e300, l.tan(-1e300));
    EXPECT_TRUE(isnan(l.tan(NAN)));
    EXPECT_TRUE(isnan(l.tan(INFINITY)));

    // -0.0 == 0.0 is true, so only the sign bit tells them apart. fabs keeps the sign of a
    // negative zero, while floor below drops it.
    EXPECT_TRUE(signbit(l.fabs(-0.0)));
    EXPECT_EQ(2.5, l.fabs(-2.5));
    EXPECT_EQ(2.5, l.fabs(2.5));
    EXPECT_TRUE(isnan(l.fabs(NAN)));

    const double floorOfMinusZero = l.floor(-0.0);
    EXPECT_EQ(0.0, floorOfMinusZero);
    EXPECT_FALSE(signbit(floorOfMinusZero));

    double whole = 0;
    // Both parts take the sign of the argument: -2.5 splits into -2.0 and -0.5.
    EXPECT_EQ(-0.5, l.modf(-2.5, &whole));
    EXPECT_EQ(-2.0, whole);
    EXPECT_EQ(0.5, l.modf(2.5, &whole));
    EXPECT_EQ(2.0, whole);
    EXPECT_EQ(0.0, l.modf(7.0, &whole));
    EXPECT_EQ(7.0, whole);
}

// Reads the x87 control word, whose bits 10 and 11 select the rounding mode.
unsigned short controlWord() {
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void setControlWord(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

TEST(X87Math, TruncatingConversionsLeaveTheRoundingModeAlone) {
    const unsigned short original = controlWord();
    // The four modes are nearest, down, up and toward zero.
    for (unsigned short mode = 0; mode < 4; ++mode) {
        // Clears bits 10 and 11 and puts the mode there, keeping the precision and exception mask
        // bits. Mode 2 sets 0x0800.
        const unsigned short word = static_cast<unsigned short>((original & ~0x0C00) | (mode << 10));
        setControlWord(word);
        double whole = 0;
        const double floorResult = lib().floor(-2.5);
        // Read right after each call, so a changed mode can be pinned on the function that changed
        // it.
        const unsigned short afterFloor = controlWord();
        const double fraction = lib().modf(2.75, &whole);
        const unsigned short afterModf = controlWord();
        char text[32];
        lib().sprintf(text, "%.1f", 2.75);
        const unsigned short afterFormat = controlWord();
        // Restored before the checks, so that gtest and later tests do not run under the altered
        // rounding mode.
        setControlWord(original);

        EXPECT_EQ(word, afterFloor) << "mode " << mode;
        EXPECT_EQ(word, afterModf) << "mode " << mode;
        EXPECT_EQ(word, afterFormat) << "mode " << mode;
        // The conversions truncate whatever the mode.
        EXPECT_EQ(-3.0, floorResult) << "mode " << mode;
        EXPECT_EQ(2.0, whole) << "mode " << mode;
        EXPECT_EQ(0.75, fraction) << "mode " << mode;
        // Rounding to nearest or up would print "2.8", so "2.7" in all four modes shows that the
        // digits are cut off.
        EXPECT_STREQ("2.7", text) << "mode " << mode;
    }
}

// Reads the x87 status word: bit 6 (0x0040) reports a register stack fault, and bits 11 to 13
// (0x3800) hold the stack top.
unsigned short statusWord() {
    unsigned short word;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}

TEST(X87Math, FunctionsLeaveTheRegisterStackBalanced) {
    const auto& l = lib();
    // Exception flags stay set until cleared, so this makes sure that a stack fault seen later
    // comes from the calls below.
    __asm__ volatile("fnclex");
    const unsigned short before = statusWord();
    // Volatile, so the compiler has to compute and store the sums.
    volatile double sink = 0;
    // -1e300 and 1e19 lie beyond 2^63, about 9.2e18, and take the out-of-range path. There the
    // tangent instruction does not push its extra 1.0, so an unconditional pop would unbalance the
    // stack.
    for (double x : {1.0, -1e300, 1e19}) sink = sink + l.tan(x) + l.sin(x) + l.cos(x);
    const unsigned short after = statusWord();
    __asm__ volatile("fnclex");
    EXPECT_EQ(0, after & 0x0040) << "stack fault, status " << std::hex << after;
    EXPECT_EQ(before & 0x3800, after & 0x3800) << "stack top moved, status " << std::hex << after;
}

class KernelLog : public ::testing::Test {
protected:
    // The log lives in the shared fake, so entries from an earlier test would otherwise still be
    // there.
    void SetUp() override { FakePlatform::reset(); }
    const std::vector<std::string>& log() { return FakePlatform::instance().kernelLog; }
};

TEST_F(KernelLog, SyscallLogPrintHandsTheTextToTheKernel) {
    EXPECT_EQ(0, lib().syscall_log_print("boot ok"));
    EXPECT_EQ(std::vector<std::string>{"boot ok"}, log());
}

TEST_F(KernelLog, LogprintfFormatsWithoutAddingANewline) {
    lib().logprintf("pci %d:%x %s", 3, 0x1af4u, "found");
    EXPECT_EQ(std::vector<std::string>{"pci 3:1af4 found"}, log());
}

TEST_F(KernelLog, LogprintfKeepsTo512Characters) {
    // Exactly 512 characters pass without a notice. One more logs "logprintf:overflow" first and
    // then the text cut to 512.
    const std::string exact(512, 'a');
    lib().logprintf("%s", exact.c_str());
    EXPECT_EQ(std::vector<std::string>{exact}, log());

    FakePlatform::reset();
    const std::string longer = std::string(512, 'b') + "c";
    lib().logprintf("%s", longer.c_str());
    EXPECT_EQ((std::vector<std::string>{"logprintf:overflow", std::string(512, 'b')}), log());

    // A number directive far wider than the buffer is cut as well.
    FakePlatform::reset();
    // The width pads the 7 with 1999 spaces in front, so the digit itself falls past the cut: 'x'
    // and 511 spaces make up the 512.
    lib().logprintf("x%2000d", 7);
    ASSERT_EQ(2u, log().size());
    EXPECT_EQ("logprintf:overflow", log()[0]);
    EXPECT_EQ("x" + std::string(511, ' '), log()[1]);
}

}  // namespace
