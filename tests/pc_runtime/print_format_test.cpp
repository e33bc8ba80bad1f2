// printf's formatting on the PC, case for case against the host's libc
// where ISO C fixes the text.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "pc/runtime/print_format.h"

namespace {

// Each call appends one piece by its length, so a piece needs no terminator and a text handed over
// in several pieces comes together in call order. The context must be the std::string that
// formatted passes in.
void collect(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
}

std::string formatted(int* count, const char* format, va_list args) {
    std::string out;
    *count = tarn_pc::formatPrint(collect, &out, format, args);
    return out;
}

// Formats with both and compares the texts and the counts.
void expectAsHost(const char* format, ...) {
    va_list args, copy;
    va_start(args, format);
    // The copy is made before vsnprintf runs, because that call uses up args and the second
    // formatter has to start from the first argument again.
    va_copy(copy, args);
    // vsnprintf returns the length of the untruncated text, and that length is used below to build
    // the host's string, so a format here must give at most 511 characters.
    char host[512];
    const int hostCount = vsnprintf(host, sizeof host, format, args);
    int count = 0;
    const std::string ours = formatted(&count, format, copy);
    va_end(copy);
    va_end(args);
    EXPECT_EQ(ours, std::string(host, static_cast<size_t>(hostCount))) << "format \"" << format << "\"";
    EXPECT_EQ(count, hostCount) << "format \"" << format << "\"";
}

std::string ours(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = 0;
    std::string out = formatted(&count, format, args);
    va_end(args);
    return out;
}

TEST(PrintFormat, IntegersWithFlagsWidthsAndPrecisionsAsTheHost) {
    expectAsHost("plain text, no directives");
    expectAsHost("%d|%i|%u|%x|%X|%o", -42, 42, 4000000000u, 0xbeefu, 0xbeefu, 8u);
    expectAsHost("%5d|%-5d|%05d|%+d|% d|%+05d|%-+6d|", 42, 42, -42, 42, 42, 42, -7);
    // A precision of 0 prints the value 0 as no characters. A precision also switches off the 0
    // flag, so %08.3d of 5 is five blanks and then 005.
    expectAsHost("%.3d|%.0d|%5.3d|%-8.4x|%08.3d|", 7, 0, -7, 0xabu, 5);
    expectAsHost("%#x|%#X|%#o|%#o|%#x|%#.0o", 255u, 255u, 8u, 0u, 0u, 0u);
    expectAsHost("%d|%d|%u|%x", INT_MIN, INT_MAX, UINT_MAX, UINT_MAX);
    // The argument is cut to the named type before printing: 300 becomes 300 - 256 = 44, and 70000
    // becomes 70000 - 65536 = 4464.
    expectAsHost("%hhd|%hhu|%hd|%hu", 300, 300, 70000, 70000);
    expectAsHost("%ld|%lu|%lld|%llu|%llx|%zu|%jd", -5L, 5UL, LLONG_MIN, ULLONG_MAX, 0x123456789abcULL, sizeof(int),
                 static_cast<intmax_t>(-9));
    expectAsHost("%02u|%8lu|%x|%u", 7u, 123456UL, 0x10u, 0u);
}

TEST(PrintFormat, StarsTakeWidthAndPrecisionFromTheArguments) {
    expectAsHost("[share!]%.*s", 5, "shared hello");
    // A negative width from a star means left-justify, so -6 with 42 gives 42 and four blanks. A
    // negative precision counts as none, so -1 prints all of "whole".
    expectAsHost("%*d|%-*d|%*d|%.*d|%.*s|", 6, 42, 6, 42, -6, 42, 4, 7, -1, "whole");
    expectAsHost("%*.*s|", 8, 3, "abcdef");
}

TEST(PrintFormat, CharactersStringsAndPointersAsTheHost) {
    expectAsHost("%c%c|%3c|%-3c|", 'o', 'k', 'x', 'y');
    expectAsHost("%s|%8s|%-8s|%.2s|%8.2s|%s", "tarn", "tarn", "tarn", "tarn", "tarn", "");
    expectAsHost("%s", static_cast<const char*>(nullptr));
    int object = 0;
    expectAsHost("%p|%10p|%p", static_cast<void*>(&object), static_cast<void*>(&object), static_cast<void*>(nullptr));
    expectAsHost("100%% sure %%d");
}

// Exactly representable fractions, where cutting and rounding agree.
TEST(PrintFormat, FixedPointAsTheHostWhereNoRoundingIsNeeded) {
    expectAsHost("%f|%.1f|%.3f|%8.2f|%-8.2f|%08.2f|%+.1f|% .1f", 1.5, 2.5, -0.125, 3.25, 3.25, -3.25, 1.5, 1.5);
    expectAsHost("%.0f|%f|%.2f", 42.0, 0.0, -0.0);
    expectAsHost("%f|%F|%5f", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0 * -1.0 * 0.0);
}

// The expected texts are written out because the host would differ: it rounds 0.999 to 1.00. The
// unknown %y takes no argument, so the 3 is still there for %d, while %e and %g each use up their
// double.
TEST(PrintFormat, WhatTheRuntimeDoesItsOwnWay) {
    EXPECT_EQ(ours("%.2f", 0.999), "0.99");               // fractions are cut, as TARNLIBC writes them
    EXPECT_EQ(ours("%e|%g|%d", 1.5, 2.5, 7), "%e|%g|7");  // not written, argument taken
    int untouched = 5;
    EXPECT_EQ(ours("ab%ncd", &untouched), "abcd");  // %n writes nothing back
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(ours("%y|%d", 3), "%y|3");
    EXPECT_EQ(ours("end %5"), "end ");  // an unfinished directive writes nothing
}

}  // namespace
