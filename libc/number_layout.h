// The number writers' layout code, shared by the exported writers and by
// the formatter; inline and written for either cursor, so that the
// formatter's direct path keeps its output pointer in a register.
#pragma once

#include "libc/digit_text.h"
#include "libc/format.h"
#include "libc/fraction_digits.h"
#include "libc/output_cursor.h"
#include "libc/word_reads.h"
#include "libc/x87_truncate.h"

namespace tarnlibc {

// A 32-bit value has at most 32 digits (in base 2).
constexpr int kMaxDigits = 32;

// Precisions above this would need 10^precision beyond 32 bits.
constexpr int kMaxPrecision = 9;

// `count` (0 or more) copies of c from p; up to eight in two stores.
inline char* fillRun(char* p, char c, long count) {
    if (count <= 8) {
        storeFirst(p, 0x0101010101010101ull * static_cast<unsigned char>(c), static_cast<int>(count));
        return p + count;
    }
    for (; count > 0; --count) *p++ = c;
    return p;
}

// A 32-bit integer in width with the given flags (FMT_NUL is not acted on).
// The base must be 2..36.
template <typename Cursor>
__attribute__((always_inline)) inline void writeInteger(Cursor& out, int value, int width, unsigned base,
                                                        unsigned flags) {
    const bool negative = !(flags & FMT_UNSIGNED) && value < 0;
    const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const bool upper = (flags & FMT_UPPER) != 0;
    const int n = digitCount(magnitude, base);

    // The common case first: no width and no sign flags, so just a "-" where
    // the value is negative and the digits.
    if (width <= n && !(flags & (FMT_SIGN | FMT_SPACE)) && out.fits(static_cast<size_t>(n) + 1)) {
        char* p = out.at();
        *p = '-';
        p += negative ? 1 : 0;
        writeDigitsBackward(p + n, magnitude, n, base, upper);
        out.advance(static_cast<size_t>(n) + (negative ? 1 : 0));
        return;
    }

    char sign = '+';
    if (negative) {
        sign = '-';
        flags |= FMT_SIGN;
    }
    if ((flags & FMT_SPACE) && !(flags & FMT_SIGN)) {
        sign = ' ';
        flags |= FMT_SIGN;
    }

    // The layouts differ only in where the fill goes and what it is: after
    // the digits (left-justified), between sign and digits (zero fill), or
    // before both (blanks).
    const int signLength = (flags & FMT_SIGN) ? 1 : 0;
    const long fill = static_cast<long>(width) - n - signLength;
    const long fillCount = fill > 0 ? fill : 0;
    const bool left = (flags & FMT_LEFT) != 0;
    const bool zeros = !left && (flags & FMT_ZEROPAD) != 0;

    const size_t total = static_cast<size_t>(fillCount) + static_cast<size_t>(signLength + n);
    if (out.fits(total)) {
        char* p = out.at();
        if (!left && !zeros) p = fillRun(p, ' ', fillCount);
        if (signLength) *p++ = sign;
        if (zeros) p = fillRun(p, '0', fillCount);
        writeDigitsBackward(p + n, magnitude, n, base, upper);
        if (left) fillRun(p + n, ' ', fillCount);
        out.advance(total);
        return;
    }

    // The capacity cuts the text: character by character, so that the
    // low-order digits are the ones left out.
    char digits[kMaxDigits];
    writeDigitsBackward(digits + n, magnitude, n, base, upper);
    if (!left && !zeros) out.fill(' ', fillCount);
    if (signLength) out.put(sign);
    if (zeros) out.fill('0', fillCount);
    out.append(digits, static_cast<size_t>(n));
    if (left) out.fill(' ', fillCount);
}

// The low-order `count` digits of value in base 2..36, with leading zeros.
template <typename Cursor>
inline void writeDigits(Cursor& out, unsigned value, int count, unsigned base, bool upper) {
    if (count <= 0) return;
    // Positions above the 32 lowest can only hold zeros.
    const int computed = count < kMaxDigits ? count : kMaxDigits;
    out.fill('0', count - computed);
    if (out.fits(static_cast<size_t>(computed))) {
        writeDigitsBackward(out.at() + computed, value, computed, base, upper);
        out.advance(static_cast<size_t>(computed));
        return;
    }
    char digits[kMaxDigits];
    writeDigitsBackward(digits + computed, value, computed, base, upper);
    out.append(digits, static_cast<size_t>(computed));
}

// Fixed-point text of value (FMT_NUL is not acted on).
template <typename Cursor>
inline void writeFixed(Cursor& out, double value, int width, int precision, unsigned flags) {
    const int integerPart = x87TruncateToInt32(value);
    const double fraction = value - integerPart;
    if (precision <= 0) {
        writeInteger(out, integerPart, width, 10, flags);
        return;
    }
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    const int scaled = truncatedFraction(fraction, precision);
    const unsigned fractionDigits = scaled < 0 ? 0u - static_cast<unsigned>(scaled) : static_cast<unsigned>(scaled);

    if (integerPart != 0) {
        const size_t start = out.position();
        if (flags & FMT_LEFT) {
            writeInteger(out, integerPart, 0, 10, flags);
        } else {
            writeInteger(out, integerPart, width - precision - 1, 10, flags);
        }
        out.put('.');
        writeDigits(out, fractionDigits, precision, 10, false);
        if (flags & FMT_LEFT) out.fill(' ', static_cast<long>(width) - static_cast<long>(out.position() - start));
    } else {
        if (scaled < 0) out.put('-');
        out.put('0');
        out.put('.');
        writeDigits(out, fractionDigits, precision, 10, false);
    }
}

}  // namespace tarnlibc
