// Text-to-number: strtoi, the readers built on it, and atoi.
#include "libc/char_class.h"
#include "libc/scan.h"
#include "libc/word_reads.h"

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

// The digits from p on in one base, with no limit, going on from a value
// already read from `taken` digits. The first `Safe` digits cannot reach any
// ceiling (they stay below 10^9 or 16^7) and need no test.
template <unsigned Base, int Safe>
Digits readDigits(const char* p, unsigned ceiling, unsigned value = 0, int taken = 0) {
    const char* safeEnd = p + (Safe - taken);
    unsigned digit;
    for (; p < safeEnd && (digit = digitValue(*p)) < Base; ++p) value = value * Base + digit;
    for (; (digit = digitValue(*p)) < Base; ++p) value = addDigit(value, Base, digit, ceiling);
    return {value, p};
}

// Decimal digits, up to eight at once: the leading digit bytes of a word are
// found and combined with three multiplies, without a branch per digit.
__attribute__((always_inline)) inline Digits readDecimal(const char* p, unsigned ceiling) {
    unsigned long long word;
    if (!loadEight(p, &word)) return readDigits<10, 9>(p, ceiling);
    // Byte by byte (the first character lowest): 0..9 for a digit. A byte
    // that is not a digit gets its top bit set in notDigit; carries only run
    // towards later bytes, which do not count once one is not a digit.
    const unsigned long long values = word ^ 0x3030303030303030ull;
    const unsigned long long notDigit = ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
    const int count = notDigit != 0 ? __builtin_ctzll(notDigit) >> 3 : 8;
    if (count == 0) return {0, p};
    // The digits moved to the top bytes, zeros before them; then pairs,
    // fours and all eight combined.
    unsigned long long v = values << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
         ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
        32;
    if (count < 8) return {static_cast<unsigned>(v), p + count};
    // Two digits more cannot pass 64 bits; past the ceiling the value is the
    // ceiling (where every later digit would have left it).
    p += 8;
    for (int more = 0; more < 2; ++more, ++p) {
        const unsigned digit = digitValue(*p);
        if (digit >= 10) return {v > ceiling ? ceiling : static_cast<unsigned>(v), p};
        v = v * 10 + digit;
    }
    const unsigned capped = v > ceiling ? ceiling : static_cast<unsigned>(v);
    if (digitValue(*p) >= 10) return {capped, p};
    return readDigits<10, 9>(p, ceiling, capped, 10);
}

// Hexadecimal digits, up to eight at once, the same way: each byte is
// tested for "0".."9" and, with the case bit set, for "a".."f". A byte at
// 0x80 or above is neither and stops the digits; the carries it may send
// on only reach later bytes.
__attribute__((always_inline)) inline Digits readHex(const char* p, unsigned ceiling) {
    unsigned long long word;
    if (!loadEight(p, &word)) return readDigits<16, 7>(p, ceiling);
    constexpr unsigned long long kOnes = 0x0101010101010101ull;
    constexpr unsigned long long kTops = 0x8080808080808080ull;
    const unsigned long long folded = word | (0x20 * kOnes);
    const unsigned long long digit = (word + 0x50 * kOnes) & ~(word + 0x46 * kOnes) & ~word & kTops;
    const unsigned long long letter = (folded + 0x1F * kOnes) & ~(folded + 0x19 * kOnes) & ~folded & kTops;
    const unsigned long long notHex = ~(digit | letter) & kTops;
    const int count = notHex != 0 ? __builtin_ctzll(notHex) >> 3 : 8;
    if (count == 0) return {0, p};
    // Digit values (a letter's low four bits plus 9), moved to the top bytes;
    // then pairs of digits into bytes, pairs of bytes, and the two halves.
    const unsigned long long values = (word & (0x0F * kOnes)) + 9 * (letter >> 7);
    unsigned long long v = values << (8 * (8 - count));
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = ((v << 8) | (v >> 16)) & 0x0000FFFF0000FFFFull;
    const unsigned long long value = ((v << 16) | (v >> 32)) & 0xFFFFFFFFull;
    if (count < 8) return {static_cast<unsigned>(value), p + count};
    const unsigned capped = value > ceiling ? ceiling : static_cast<unsigned>(value);
    if (digitValue(p[8]) >= 16) return {capped, p + 8};
    return readDigits<16, 7>(p + 8, ceiling, capped, 8);
}

// Any base, with the digit limit: only characters less than `limit` from
// the start of the text are taken (0: no limit; below 0: none).
Digits readDigitsLimited(const char* p, unsigned base, unsigned ceiling, const char* text, int limit) {
    unsigned value = 0;
    for (unsigned digit; (limit == 0 || p - text < limit) && (digit = digitValue(*p)) < base; ++p)
        value = addDigit(value, base, digit, ceiling);
    return {value, p};
}

// What comes before the digits: white space, a sign and a base prefix.
struct NumberStart {
    const char* digits;     // the first character that may be a digit
    const char* afterZero;  // just past a leading "0", or null
    unsigned base;
    bool negative;
};

__attribute__((always_inline)) inline NumberStart readStart(const char* text, int base, int limit) {
    // The prefix "0" and "x" obey the limit like digits: one beyond it is
    // not taken.
    auto withinLimit = [text, limit](const char* q) { return limit == 0 || q - text < limit; };
    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;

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
    return {p, afterZero, static_cast<unsigned>(base), negative};
}

// strtoi itself, inline in each of its callers: strtol and strtoul, with
// their limit and flags known, keep only the paths they can take.
__attribute__((always_inline)) inline int readNumber(const char* text, char** end, int base, int limit,
                                                     unsigned char flags) {
    if (text == nullptr) return 0;
    if (base > kMaxBase) base = kMaxBase;
    if (base < 0) base = 0;
    const NumberStart start = readStart(text, base, limit);

    const bool isUnsigned = (flags & SCAN_UNSIGNED) != 0;
    const unsigned ceiling = isUnsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    Digits digits;
    if (limit == 0 && start.base == 10) {
        digits = readDecimal(start.digits, ceiling);
    } else if (limit == 0 && start.base == 16) {
        digits = readHex(start.digits, ceiling);
    } else {
        digits = readDigitsLimited(start.digits, start.base, ceiling, text, limit);
    }

    if (end != nullptr) {
        // No digit: the number is the leading "0" if there was one, else
        // nothing was read.
        const char* stop = digits.end != start.digits ? digits.end : (start.afterZero ? start.afterZero : text);
        *end = const_cast<char*>(stop);
    }
    const bool negative = start.negative && !isUnsigned;
    return static_cast<int>(negative ? 0u - digits.value : digits.value);
}

}  // namespace

int strtoi(const char* text, char** end, int base, int limit, char flags) {
    return readNumber(text, end, base, limit, static_cast<unsigned char>(flags));
}

long strtol(const char* text, char** end, int base) {
    return readNumber(text, end, base, 0, SCAN_LONG);
}

unsigned long strtoul(const char* text, char** end, int base) {
    return static_cast<unsigned>(readNumber(text, end, base, 0, SCAN_LONG | SCAN_UNSIGNED));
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
