// Text-to-number: strtoi, the readers built on it, and atoi.
#include "libc/char_class.h"
#include "libc/scan.h"

namespace tarnlibc {

namespace {

constexpr int kMaxBase = 36;

inline bool isWhiteSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// The value of each byte as a digit of any base up to 36; 99 for none.
struct DigitTable {
    unsigned char value[256];
    constexpr DigitTable() : value() {
        for (int c = 0; c < 256; ++c) {
            value[c] = 99;
            if (c >= '0' && c <= '9') value[c] = static_cast<unsigned char>(c - '0');
            if (c >= 'a' && c <= 'z') value[c] = static_cast<unsigned char>(c - 'a' + 10);
            if (c >= 'A' && c <= 'Z') value[c] = static_cast<unsigned char>(c - 'A' + 10);
        }
    }
};

constexpr DigitTable kDigits;

unsigned digitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

// One digit more: value * base + digit, or the ceiling where that would
// pass it (and once the value is there, it stays).
inline unsigned addDigit(unsigned value, unsigned base, unsigned digit, unsigned ceiling) {
    // value * base + digit <= ceiling is (ceiling - digit) / base >= value,
    // tested without a division.
    const unsigned long long next = static_cast<unsigned long long>(value) * base + digit;
    return value < ceiling && next <= ceiling ? static_cast<unsigned>(next) : ceiling;
}

// A run of digits read: its value and the character after it.
struct Digits {
    unsigned value;
    const char* end;
};

// The digits from p on in one base, with no limit. The first `Safe` digits
// cannot reach any ceiling (they stay below 10^9 or 16^7) and need no test.
template <unsigned Base, int Safe>
Digits readDigits(const char* p, unsigned ceiling) {
    const char* safeEnd = p + Safe;
    unsigned value = 0;
    unsigned digit;
    for (; p < safeEnd && (digit = digitValue(*p)) < Base; ++p) value = value * Base + digit;
    for (; (digit = digitValue(*p)) < Base; ++p) value = addDigit(value, Base, digit, ceiling);
    return {value, p};
}

// Any base, with the digit limit: only characters less than `limit` from
// the start of the text are taken (0: no limit; below 0: none).
Digits readDigitsLimited(const char* p, unsigned base, unsigned ceiling, const char* text, int limit) {
    unsigned value = 0;
    for (unsigned digit; (limit == 0 || p - text < limit) && (digit = digitValue(*p)) < base; ++p)
        value = addDigit(value, base, digit, ceiling);
    return {value, p};
}

// White space and a sign, as every reader starts.
struct Lead {
    const char* p;  // just past them
    bool negative;
};

inline Lead readLead(const char* text) {
    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    return {p, negative};
}

// What comes before the digits: white space, a sign and a base prefix.
struct NumberStart {
    const char* digits;     // the first character that may be a digit
    const char* afterZero;  // just past a leading "0", or null
    unsigned base;
    bool negative;
};

NumberStart readStart(const char* text, int base, int limit) {
    // The prefix "0" and "x" obey the limit like digits: one beyond it is
    // not taken.
    auto withinLimit = [text, limit](const char* q) { return limit == 0 || q - text < limit; };
    const Lead lead = readLead(text);
    const char* p = lead.p;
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
    return {p, afterZero, static_cast<unsigned>(base), lead.negative};
}

inline unsigned ceilingOf(unsigned char flags) { return (flags & SCAN_UNSIGNED) != 0 ? 0xFFFFFFFFu : 0x7FFFFFFFu; }

// strtoi itself, for every text, base and limit.
__attribute__((noinline)) int readNumber(const char* text, char** end, int base, int limit, unsigned char flags) {
    if (text == nullptr) return 0;
    if (base > kMaxBase) base = kMaxBase;
    if (base < 0) base = 0;
    const NumberStart start = readStart(text, base, limit);

    const unsigned ceiling = ceilingOf(flags);
    Digits digits;
    if (limit == 0 && start.base == 10) {
        digits = readDigits<10, 9>(start.digits, ceiling);
    } else if (limit == 0 && start.base == 16) {
        digits = readDigits<16, 7>(start.digits, ceiling);
    } else {
        digits = readDigitsLimited(start.digits, start.base, ceiling, text, limit);
    }

    if (end != nullptr) {
        // No digit: the number is the leading "0" if there was one, else
        // nothing was read.
        const char* stop = digits.end != start.digits ? digits.end : (start.afterZero ? start.afterZero : text);
        *end = const_cast<char*>(stop);
    }
    const bool negative = start.negative && (flags & SCAN_UNSIGNED) == 0;
    return static_cast<int>(negative ? 0u - digits.value : digits.value);
}

// strtoi's value as each reader hands it on.
template <typename Result>
Result asResult(int value) {
    return static_cast<Result>(value);
}
template <>
unsigned long asResult<unsigned long>(int value) {
    return static_cast<unsigned>(value);
}

// readNumber with the reader's result type, so that the fast path below
// hands over to it in a tail call and keeps its own values in registers.
template <typename Result>
__attribute__((noinline)) Result readNumberAs(const char* text, char** end, int base, int limit, unsigned char flags) {
    return asResult<Result>(readNumber(text, end, base, limit, flags));
}

// The smaller of v and the ceiling, without a branch: whether a number
// that long passes the ceiling is as likely as not.
inline unsigned clampToCeiling(unsigned long long v, unsigned ceiling) {
    const unsigned over = 0u - static_cast<unsigned>(v > ceiling);
    return (static_cast<unsigned>(v) & ~over) | (ceiling & over);
}

// A run of digits as the short readers take it: its length (-1 for a run
// too long for them) and its value, at most the ceiling.
struct ShortRun {
    int count;
    unsigned value;
};

// Up to Safe + Extra digits of Base from p, one by one with the loop
// unrolled: each digit's test is a branch of its own, which the processor
// learns per position. Safe digits fit 32 bits and fewer cannot reach a
// ceiling, so a shorter run leaves at once; the Extra digits are added in
// 64 bits, and a run of Safe digits or more is clamped to the ceiling.
template <unsigned Base, int Safe, int Extra>
__attribute__((always_inline)) inline ShortRun readShortRun(const char* p, unsigned ceiling) {
    ShortRun run = {0, 0};
#pragma GCC unroll 16
    for (int i = 0; i < Safe; ++i) {
        const unsigned digit = digitValue(p[i]);
        if (digit >= Base) return run;
        run = {i + 1, run.value * Base + digit};
    }
    unsigned long long value = run.value;
    for (unsigned digit; run.count < Safe + Extra && (digit = digitValue(p[run.count])) < Base; ++run.count)
        value = value * Base + digit;
    if (digitValue(p[run.count]) < Base) return {-1, 0};
    return {run.count, clampToCeiling(value, ceiling)};
}

// The common texts of base 10 and 16 without a limit: white space, a sign,
// "0x" in base 16, and up to ten decimal or eight hex digits. Longer
// numbers go to readNumber.
template <typename Result, unsigned Base>
__attribute__((always_inline)) inline Result readShortNumber(const char* text, char** end, unsigned char flags) {
    const Lead lead = readLead(text);
    const char* p = lead.p;
    // In base 10 a leading "0" is a digit like any other; in base 16 "0x"
    // is passed, and without digits after it the number is the "0".
    const char* afterZero = nullptr;
    if (Base == 16 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        afterZero = p + 1;
        p += 2;
    }
    const unsigned ceiling = ceilingOf(flags);
    const ShortRun run = Base == 16 ? readShortRun<16, 8, 0>(p, ceiling) : readShortRun<10, 9, 1>(p, ceiling);
    if (run.count < 0) return readNumberAs<Result>(text, end, Base, 0, flags);
    if (end != nullptr) *end = const_cast<char*>(run.count > 0 ? p + run.count : (afterZero ? afterZero : text));
    const bool minus = lead.negative && (flags & SCAN_UNSIGNED) == 0;
    return asResult<Result>(static_cast<int>(minus ? 0u - run.value : run.value));
}

// Every reader without a limit: bases 10 and 16 take the short way.
template <typename Result>
__attribute__((always_inline)) inline Result readAnyNumber(const char* text, char** end, int base,
                                                           unsigned char flags) {
    if (text != nullptr && base == 16) return readShortNumber<Result, 16>(text, end, flags);
    if (text != nullptr && base == 10) return readShortNumber<Result, 10>(text, end, flags);
    return readNumberAs<Result>(text, end, base, 0, flags);
}

}  // namespace

// The readers start on a cache line of their own, so that where their
// branches fall in the 64-byte lines, and with it their speed, does not
// move with the code placed before them.
__attribute__((aligned(64))) int strtoi(const char* text, char** end, int base, int limit, char flags) {
    const unsigned char bits = static_cast<unsigned char>(flags);
    return limit == 0 ? readAnyNumber<int>(text, end, base, bits) : readNumber(text, end, base, limit, bits);
}

__attribute__((aligned(64))) long strtol(const char* text, char** end, int base) {
    return readAnyNumber<long>(text, end, base, SCAN_LONG);
}

__attribute__((aligned(64))) unsigned long strtoul(const char* text, char** end, int base) {
    return readAnyNumber<unsigned long>(text, end, base, SCAN_LONG | SCAN_UNSIGNED);
}

int atoi(const char* text) {
    if (text == nullptr) return 0;
    while (isWhiteSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+') {
        ++text;
    } else if (*text == '-') {
        negative = true;
        ++text;
    }
    unsigned value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<unsigned>(*text++ - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace tarnlibc
