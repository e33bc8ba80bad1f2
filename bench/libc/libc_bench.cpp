// TARNLIBC against the host's libc on the same inputs in one run. TARNLIBC
// is loaded with dlopen and called through its exported symbols, as a
// program would; the host's functions are called through pointers too.
//
// The speed of a shared machine swings within seconds, so each row's two
// sides are timed one right after the other, in alternating order, round
// after round; every round gives its own ratio (host time / TARNLIBC time,
// above 1: TARNLIBC is faster) and the median over the rounds is printed
// with the row's target.
//
// Arguments: [ROUNDS]; 31 by default.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/table_row.h"
#include "tests/libc/tarnlibc_loader.h"

using tarnlibc_test::lib;

namespace {

using SprintfFn = int (*)(char*, const char*, ...);
using StrtolFn = long (*)(const char*, char**, int);
using StrtoulFn = unsigned long (*)(const char*, char**, int);
using SscanfFn = int (*)(const char*, const char*, ...);
using ClassFn = int (*)(int);

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Keeps the compiler from dropping results nobody reads.
volatile long gSink;
void keep(long v) { gSink = gSink + v; }

// A batch is one function that both sides run, with the library's function
// passed in: inlined into each side's caller, its loop would be laid out
// twice, at different offsets in the cache lines, and the ratio would
// measure that placement. Each starts a cache line of its own.
#define BATCH __attribute__((noinline, aligned(64)))

const int kInts[] = {0, 7, -42, 1234, -98765, 2147483647, -2147483647 - 1, 65535, 100000, -1, 31, 999999999};
constexpr int kIntCount = sizeof kInts / sizeof kInts[0];

// Each batch runs a fixed set of calls; its operation count is the calls.
BATCH int sprintfIntegers(SprintfFn f) {
    char buffer[128];
    int ops = 0;
    for (int i = 0; i < kIntCount; ++i) {
        const int v = kInts[i], w = kInts[(i + 5) % kIntCount];
        keep(f(buffer, "%d", v));
        keep(f(buffer, "%u", static_cast<unsigned>(v)));
        keep(f(buffer, "%5d|%-8d", v, w));
        keep(f(buffer, "%+07d", w));
        keep(f(buffer, "id %d of %d", v, w));
        ops += 5;
    }
    return ops;
}

BATCH int sprintfHex(SprintfFn f) {
    char buffer[128];
    int ops = 0;
    for (int i = 0; i < kIntCount; ++i) {
        const unsigned v = static_cast<unsigned>(kInts[i]), w = static_cast<unsigned>(kInts[(i + 5) % kIntCount]);
        keep(f(buffer, "%x", v));
        keep(f(buffer, "%08X", v));
        keep(f(buffer, "%X:%x", v, w));
        keep(f(buffer, "%4x", w));
        keep(f(buffer, "0x%08x", w));
        ops += 5;
    }
    return ops;
}

const char* const kWords[] = {"",
                              "a",
                              "hello",
                              "TAPE_DEMO",
                              "with some spaces",
                              "/SERVERS/VORMIX.EX2",
                              "a somewhat longer line of text for the console"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

BATCH int sprintfStrings(SprintfFn f) {
    char buffer[256];
    int ops = 0;
    for (int i = 0; i < kWordCount; ++i) {
        const char* s = kWords[i];
        const char* t = kWords[(i + 3) % kWordCount];
        keep(f(buffer, "%s", s));
        keep(f(buffer, "/APPS/%s", s));
        keep(f(buffer, "%s %s", s, t));
        keep(f(buffer, "[%s]", t));
        ops += 4;
    }
    return ops;
}

BATCH int sprintfMixes(SprintfFn f) {
    char buffer[256];
    int ops = 0;
    for (int i = 0; i < kIntCount; ++i) {
        const int v = kInts[i], w = kInts[(i + 3) % kIntCount];
        const char* s = kWords[i % kWordCount];
        keep(f(buffer, "%d %5u %x|%-8d|%08X", v, static_cast<unsigned>(w), static_cast<unsigned>(v), w,
               static_cast<unsigned>(v)));
        keep(f(buffer, "%s=%d (0x%x)", s, v, static_cast<unsigned>(v)));
        keep(f(buffer, "%c%d: %s%%", 'A' + i, w, s));
        ops += 3;
    }
    return ops;
}

// One format of mixed directives: signed, unsigned in a width, hex,
// left-justified and zero-filled upper-case hex.
BATCH int sprintfMixedDirectives(SprintfFn f) {
    char buffer[256];
    for (int i = 0; i < kIntCount; ++i) {
        const int v = kInts[i], w = kInts[(i + 3) % kIntCount];
        keep(f(buffer, "%d %5u %x|%-8d|%08X", v, static_cast<unsigned>(w), static_cast<unsigned>(v), w,
               static_cast<unsigned>(v)));
    }
    return kIntCount;
}

const char* const kDecimalTexts[] = {"12345", "-678", "  2147483647", "0",          "+42",  "-2147483647",
                                     "99999", "7",    "31415926",     "4000000000", "\t-1", "100abc"};
const char* const kHexTexts[] = {"ff",         "0x1F",     "  DEADBEEF", "0",        "-0x10", "7fffffff",
                                 "0XcafeF00d", "ffffffff", "+a",         "12345678", "0x0",   "abc;"};
constexpr int kTextCount = sizeof kDecimalTexts / sizeof kDecimalTexts[0];
static_assert(kTextCount == sizeof kHexTexts / sizeof kHexTexts[0], "as many hex texts as decimal");

template <typename Fn>
BATCH int readTexts(Fn f, const char* const* texts, int count, int repeats, int base) {
    char* end;
    long sum = 0;
    for (int repeat = 0; repeat < repeats; ++repeat)
        for (int i = 0; i < count; ++i) sum += static_cast<long>(f(texts[i], &end, base)) + (end - texts[i]);
    keep(sum);
    return repeats * count;
}

template <typename Fn>
int readTexts(Fn f, const char* const* texts, int base) {
    return readTexts(f, texts, kTextCount, 4, base);
}

// Texts as varied as real input: 512 numbers of 1 to 8 hex or 1 to 10
// decimal digits, with or without blanks, a sign, "0x" (hex), mixed case
// and a character after, none repeated within a batch. A branch predictor
// still learns much of a set this size: with 4096 texts both sides take
// about twice as long.
class VariedTexts {
public:
    VariedTexts(int base, unsigned seed) {
        std::mt19937 rng(seed);
        const char* const digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
        const unsigned digitChoices = base == 16 ? 22 : 10;
        const unsigned maxLength = base == 16 ? 8 : 10;
        static const char* const leads[] = {"", "", "", " ", "-", "+", "\t-"};
        static const char* const tails[] = {"", "", ";", " ", ",x"};
        for (int i = 0; i < 512; ++i) {
            std::string text = leads[rng() % 7];
            if (base == 16 && rng() % 3 == 0) text += rng() % 2 ? "0x" : "0X";
            for (unsigned n = 1 + rng() % maxLength; n > 0; --n) text += digits[rng() % digitChoices];
            text += tails[rng() % 5];
            texts_.push_back(text);
        }
        for (const std::string& text : texts_) pointers_.push_back(text.c_str());
    }

    template <typename Fn>
    int read(Fn f, int base) const {
        return readTexts(f, pointers_.data(), static_cast<int>(pointers_.size()), 1, base);
    }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

const char* const kScanInputs[] = {"12345 -678 1f 42", "0 1 0x0 7", "2147483647 -2147483647 ffffffff 4294967295",
                                   "+5 -5 abc 99", "31415 92653 58979 32384"};

BATCH int scanIntegers(SscanfFn f) {
    int a, b, c, d;
    for (const char* input : kScanInputs) keep(f(input, "%d %d %x %u", &a, &b, &c, &d) + a + b + c + d);
    return 5;
}

struct ClassFunctions {
    ClassFn classifiers[13];
    ClassFn mappers[2];
};

BATCH int classify(const ClassFunctions& fns) {
    long sum = 0;
    for (ClassFn f : fns.classifiers)
        for (int c = -1; c < 256; ++c) sum += f(c);
    keep(sum);
    return 13 * 257;
}

BATCH int mapCase(const ClassFunctions& fns) {
    long sum = 0;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (ClassFn f : fns.mappers)
            for (int c = -1; c < 256; ++c) sum += f(c);
    keep(sum);
    return 4 * 2 * 257;
}

// The row that goes into the targets' table of `make bench`.
constexpr const char* kTableRowName = "sprintf %d %5u %x|%-8d|%08X";

struct Row {
    Row(const char* n, double t, std::function<int()> o, std::function<int()> h)
        : name(n), target(t), ours(std::move(o)), host(std::move(h)) {}
    const char* name;
    double target;
    std::function<int()> ours;
    std::function<int()> host;
    std::vector<double> oursNs, hostNs, ratios;
};

// Nanoseconds per operation over the given number of batches.
double timeSide(const std::function<int()>& batch, int batches) {
    int ops = 0;
    const uint64_t start = nowNs();
    for (int i = 0; i < batches; ++i) ops += batch();
    return static_cast<double>(nowNs() - start) / ops;
}

// How many batches make one timing of about 200 microseconds.
int batchesFor(const Row& row) {
    const uint64_t start = nowNs();
    int batches = 0;
    while (nowNs() - start < 200000) {
        row.ours();
        row.host();
        ++batches;
    }
    return std::max(1, batches);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 31;
    const auto& t = lib();  // load before timing
    const ClassFunctions ourClasses = {{t.isascii, t.isdigit, t.isupper, t.islower, t.isalpha, t.isalnum, t.isblank,
                                        t.iscntrl, t.isgraph, t.isprint, t.ispunct, t.isspace, t.isxdigit},
                                       {t.toupper, t.tolower}};
    const ClassFunctions hostClasses = {
        {&::isascii, &::isdigit, &::isupper, &::islower, &::isalpha, &::isalnum, &::isblank, &::iscntrl, &::isgraph,
         &::isprint, &::ispunct, &::isspace, &::isxdigit},
        {&::toupper, &::tolower}};

    const VariedTexts decimal(10, 1010), hex(16, 1616);
    std::vector<Row> rows = {
        {"sprintf integers", 3, [&] { return sprintfIntegers(t.sprintf); }, [] { return sprintfIntegers(&::sprintf); }},
        {"sprintf hex", 3, [&] { return sprintfHex(t.sprintf); }, [] { return sprintfHex(&::sprintf); }},
        {"sprintf strings", 3, [&] { return sprintfStrings(t.sprintf); }, [] { return sprintfStrings(&::sprintf); }},
        {"sprintf mixes", 3, [&] { return sprintfMixes(t.sprintf); }, [] { return sprintfMixes(&::sprintf); }},
        {kTableRowName, 3, [&] { return sprintfMixedDirectives(t.sprintf); },
         [] { return sprintfMixedDirectives(&::sprintf); }},
        {"strtol base 10", 2, [&] { return readTexts(t.strtol, kDecimalTexts, 10); },
         [] { return readTexts(&::strtol, kDecimalTexts, 10); }},
        {"strtol base 16", 2, [&] { return readTexts(t.strtol, kHexTexts, 16); },
         [] { return readTexts(&::strtol, kHexTexts, 16); }},
        {"strtoul base 10", 2, [&] { return readTexts(t.strtoul, kDecimalTexts, 10); },
         [] { return readTexts(&::strtoul, kDecimalTexts, 10); }},
        {"strtoul base 16", 2, [&] { return readTexts(t.strtoul, kHexTexts, 16); },
         [] { return readTexts(&::strtoul, kHexTexts, 16); }},
        {"strtol 10 varied", 2, [&] { return decimal.read(t.strtol, 10); },
         [&] { return decimal.read(&::strtol, 10); }},
        {"strtol 16 varied", 2, [&] { return hex.read(t.strtol, 16); }, [&] { return hex.read(&::strtol, 16); }},
        {"strtoul 10 varied", 2, [&] { return decimal.read(t.strtoul, 10); },
         [&] { return decimal.read(&::strtoul, 10); }},
        {"strtoul 16 varied", 2, [&] { return hex.read(t.strtoul, 16); }, [&] { return hex.read(&::strtoul, 16); }},
        {"sscanf integers", 1.5, [&] { return scanIntegers(t.sscanf); }, [] { return scanIntegers(&::sscanf); }},
        {"classifiers", 1, [&] { return classify(ourClasses); }, [&] { return classify(hostClasses); }},
        {"case mappers", 1, [&] { return mapCase(ourClasses); }, [&] { return mapCase(hostClasses); }},
    };

    std::vector<int> batches;
    for (const Row& row : rows) batches.push_back(batchesFor(row));  // also warms code and caches
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < rows.size(); ++i) {
            Row& row = rows[i];
            double ours, host;
            if (round % 2 == 0) {
                ours = timeSide(row.ours, batches[i]);
                host = timeSide(row.host, batches[i]);
            } else {
                host = timeSide(row.host, batches[i]);
                ours = timeSide(row.ours, batches[i]);
            }
            row.oursNs.push_back(ours);
            row.hostNs.push_back(host);
            row.ratios.push_back(host / ours);
        }
    }

    printf("TARNLIBC against the host's libc, side by side in %d rounds (medians)\n", rounds);
    printf("%-28s %14s %12s %14s %8s\n", "row", "TARNLIBC ns/op", "host ns/op", "host/TARNLIBC", "target");
    int below = 0;
    for (const Row& row : rows) {
        const double ratio = median(row.ratios);
        const bool met = ratio >= row.target;
        if (!met) ++below;
        printf("%-28s %14.1f %12.1f %13.2fx %6.1fx %s\n", row.name, median(row.oursNs), median(row.hostNs), ratio,
               row.target, met ? "ok" : "BELOW");
    }
    // The row of the targets' table: one format of mixed directives.
    for (const Row& row : rows) {
        if (strcmp(row.name, kTableRowName) != 0) continue;
        char target[32], figure[32];
        snprintf(target, sizeof target, ">= %.0fx", row.target);
        snprintf(figure, sizeof figure, "%.2fx", median(row.ratios));
        printTableRow("sprintf \"%d %5u %x|%-8d|%08X\" vs glibc", target, figure, median(row.ratios) >= row.target);
    }
    printf("%s\n", below == 0 ? "every row meets its target" : "some rows are below their target");
    return 0;
}
