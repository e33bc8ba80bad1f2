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

// The leading decimal digits of eight bytes of text (the first byte
// lowest): how many there are (8 when all are digits) and their value.
struct WordDigits {
    int count;
    unsigned value;
};

constexpr unsigned long long kOnes = 0x0101010101010101ull;
constexpr unsigned long long kTops = 0x8080808080808080ull;

// Each byte becomes 0..9 for a digit; a byte that is not a digit gets
// its top bit set in notDigit, and the carries only run towards later
// bytes, which do not count once one is not a digit. The digits, moved to
// the top bytes with zeros before them, are combined with three multiplies:
// pairs, fours and all eight.
inline WordDigits decimalDigitsOf(unsigned long long word) {
    const unsigned long long values = word ^ (0x30 * kOnes);
    const unsigned long long notDigit = ((values + 0x76 * kOnes) | values) & kTops;
    const int count = notDigit != 0 ? __builtin_ctzll(notDigit) >> 3 : 8;
    if (count == 0) return {0, 0};
    unsigned long long v = values << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
         ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
        32;
    return {count, static_cast<unsigned>(v)};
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

NumberStart readStart(const char* text, int base, int limit) {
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

// strtoi itself, for every text, base and limit.
__attribute__((noinline)) int readNumber(const char* text, char** end, int base, int limit, unsigned char flags) {
    if (text == nullptr) return 0;
    if (base > kMaxBase) base = kMaxBase;
    if (base < 0) base = 0;
    const NumberStart start = readStart(text, base, limit);

    const bool isUnsigned = (flags & SCAN_UNSIGNED) != 0;
    const unsigned ceiling = isUnsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu;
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
    const bool negative = start.negative && !isUnsigned;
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
__attribute__((noinline)) Result readNumberAs(const char* text, char** end, int base, int limit,
                                              unsigned char flags) {
    return asResult<Result>(readNumber(text, end, base, limit, flags));
}

// The common texts of base 10 and 16 without a limit, in registers: white
// space, a sign, "0x" in base 16 and up to ten decimal or eight hex
// digits, the first eight decimal ones from one word. Everything else, and
// a word that would cross a page, goes to readNumber.
template <typename Result>
__attribute__((always_inline)) inline Result readShortNumber(const char* text, char** end, int base,
                                                             unsigned char flags) {
    if (text == nullptr || (base != 10 && base != 16)) return readNumberAs<Result>(text, end, base, 0, flags);
    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    // In base 10 a leading "0" is a digit like any other; in base 16 "0x"
    // is passed, and without digits after it the number is the "0".
    const char* afterZero = nullptr;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        afterZero = p + 1;
        p += 2;
    }
    // Decimal digits from one word; hex digits one by one, up to eight
    // (which measured no slower than testing a word's bytes for both ranges).
    WordDigits digits = {0, 0};
    if (base == 10) {
        unsigned long long word;
        if (!loadEight(p, &word)) return readNumberAs<Result>(text, end, base, 0, flags);
        digits = decimalDigitsOf(word);
    } else {
        for (unsigned d; digits.count < 8 && (d = digitValue(p[digits.count])) < 16; ++digits.count)
            digits.value = digits.value * 16 + d;
    }
    const unsigned ceiling = (flags & SCAN_UNSIGNED) != 0 ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    unsigned value = digits.value;
    const char* stop = p + digits.count;
    if (digits.count == 8) {
        // Eight digits and perhaps more: two more decimal digits cannot pass
        // 64 bits; past the ceiling the value is the ceiling. Longer numbers
        // go the long way.
        unsigned long long v = value;
        if (base == 10) {
            for (int more = 0; more < 2 && digitValue(*stop) < 10; ++more) v = v * 10 + digitValue(*stop++);
            if (digitValue(*stop) < 10) return readNumberAs<Result>(text, end, base, 0, flags);
        } else if (digitValue(*stop) < 16) {
            return readNumberAs<Result>(text, end, base, 0, flags);
        }
        // The smaller of v and the ceiling, without a branch: whether a
        // number passes the ceiling is as likely as not.
        const unsigned over = 0u - static_cast<unsigned>(v > ceiling);
        value = (static_cast<unsigned>(v) & ~over) | (ceiling & over);
    }
    if (end != nullptr) *end = const_cast<char*>(digits.count > 0 ? stop : (afterZero ? afterZero : text));
    const bool minus = negative && (flags & SCAN_UNSIGNED) == 0;
    return asResult<Result>(static_cast<int>(minus ? 0u - value : value));
}

}  // namespace

int strtoi(const char* text, char** end, int base, int limit, char flags) {
    const unsigned char bits = static_cast<unsigned char>(flags);
    return limit == 0 ? readShortNumber<int>(text, end, base, bits) : readNumber(text, end, base, limit, bits);
}

long strtol(const char* text, char** end, int base) {
    return readShortNumber<long>(text, end, base, SCAN_LONG);
}

unsigned long strtoul(const char* text, char** end, int base) {
    return readShortNumber<unsigned long>(text, end, base, SCAN_LONG | SCAN_UNSIGNED);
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
