// Text-to-number: strtoi, the readers built on it, and atoi.
#include "libc/scan.h"

namespace tarnlibc {

namespace {

constexpr int kMaxBase = 36;

// White space as isspace has it: 9 to 13 and the blank.
inline bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

}  // namespace

int strtoi(const char* text, char** end, int base, int limit, char flags) {
    if (text == nullptr) return 0;
    if (base > kMaxBase) base = kMaxBase;
    if (base < 0) base = 0;

    const char* p = text;
    // Whether the character at q lies within the digit limit (0: none; a
    // negative limit admits nothing). The prefix "0" and "x" obey the limit
    // like digits: one beyond it is not taken.
    auto withinLimit = [text, limit](const char* q) { return limit == 0 || q - text < limit; };

    while (isWhiteSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }

    const char* afterZero = nullptr;  // set when a leading "0" was taken
    if (*p == '0' && withinLimit(p)) {
        ++p;
        afterZero = p;
        if ((*p == 'x' || *p == 'X') && (base == 0 || base == 16)) {
            base = 16;
            if (withinLimit(p)) ++p;
        } else if (*p >= '1' && *p <= '7' && base == 0) {
            base = 8;
        } else if (base == 0) {
            base = 10;
        }
    } else if (base == 0) {
        base = 10;
    }

    const bool isUnsigned = (static_cast<unsigned char>(flags) & SCAN_UNSIGNED) != 0;
    const unsigned ceiling = isUnsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    if (isUnsigned) negative = false;
    const unsigned ubase = static_cast<unsigned>(base);

    unsigned value = 0;
    bool anyDigit = false;
    while (withinLimit(p)) {
        const unsigned digit = digitValue(*p);
        if (digit >= ubase) break;
        // value * base + digit <= ceiling is (ceiling - digit) / base >= value,
        // tested without a division per digit.
        const unsigned long long next = static_cast<unsigned long long>(value) * ubase + digit;
        if (value < ceiling && next <= ceiling) {
            value = static_cast<unsigned>(next);
        } else {
            value = ceiling;  // an overlong number is still read to its end
        }
        ++p;
        anyDigit = true;
    }

    if (end != nullptr) {
        const char* stop = anyDigit ? p : (afterZero != nullptr ? afterZero : text);
        *end = const_cast<char*>(stop);
    }
    return static_cast<int>(negative ? 0u - value : value);
}

long strtol(const char* text, char** end, int base) {
    return strtoi(text, end, base, 0, SCAN_LONG);
}

unsigned long strtoul(const char* text, char** end, int base) {
    return static_cast<unsigned>(strtoi(text, end, base, 0, SCAN_LONG | SCAN_UNSIGNED));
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
