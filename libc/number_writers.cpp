// Number-to-text: itos/itosn, uitos/uitosn, ftos and __power.
#include "libc/format.h"
#include "libc/fraction_digits.h"
#include "libc/number_layout.h"
#include "libc/x87_truncate.h"

namespace tarnlibc {

namespace {

const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A 32-bit value has at most 32 digits (in base 2).
constexpr int kMaxDigits = 32;

// Precisions above this would need 10^precision beyond 32 bits.
constexpr int kMaxPrecision = 9;

bool validBase(unsigned base) { return base >= 2 && base <= 36; }

// Writes the digits of magnitude backwards, ending just before end; returns
// their number (zero has one digit). The common bases divide by constants.
int digitsBackwards(unsigned magnitude, unsigned base, const char* table, char* end) {
    char* p = end;
    switch (base) {
    case 10:
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        break;
    case 16:
        do {
            *--p = table[magnitude & 15];
            magnitude >>= 4;
        } while (magnitude != 0);
        break;
    case 8:
        do {
            *--p = static_cast<char>('0' + (magnitude & 7));
            magnitude >>= 3;
        } while (magnitude != 0);
        break;
    default:
        do {
            *--p = table[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
        break;
    }
    return static_cast<int>(end - p);
}

}  // namespace

void writeInteger(OutputCursor& out, int value, int width, unsigned base, unsigned flags) {
    char sign = '+';
    unsigned magnitude = static_cast<unsigned>(value);
    if (!(flags & FMT_UNSIGNED) && value < 0) {
        sign = '-';
        flags |= FMT_SIGN;
        magnitude = 0u - magnitude;
    }
    if ((flags & FMT_SPACE) && !(flags & FMT_SIGN)) {
        sign = ' ';
        flags |= FMT_SIGN;
    }

    char digits[kMaxDigits];
    char* end = digits + kMaxDigits;
    const int n = digitsBackwards(magnitude, base, (flags & FMT_UPPER) ? kUpperDigits : kLowerDigits, end);
    const char* first = end - n;
    const size_t start = out.position();
    auto padTail = [&]() { out.fill(' ', static_cast<long>(width) - static_cast<long>(out.position() - start)); };

    if ((flags & FMT_SIGN) && (flags & FMT_LEFT)) {
        out.put(sign);
        out.append(first, n);
        padTail();
    } else if ((flags & FMT_SIGN) && (flags & FMT_ZEROPAD)) {
        out.put(sign);
        out.fill('0', static_cast<long>(width) - n - 1);
        out.append(first, n);
    } else if (flags & FMT_SIGN) {
        out.fill(' ', static_cast<long>(width) - n - 1);
        out.put(sign);
        out.append(first, n);
    } else if (flags & FMT_LEFT) {
        out.append(first, n);
        padTail();
    } else if (flags & FMT_ZEROPAD) {
        out.fill('0', static_cast<long>(width) - n);
        out.append(first, n);
    } else {
        out.fill(' ', static_cast<long>(width) - n);
        out.append(first, n);
    }
}

void writeDigits(OutputCursor& out, unsigned value, int count, unsigned base, bool upper) {
    if (count <= 0) return;
    // Positions above the 32 lowest can only hold zeros.
    const int computed = count < kMaxDigits ? count : kMaxDigits;
    out.fill('0', count - computed);
    const char* table = upper ? kUpperDigits : kLowerDigits;
    char digits[kMaxDigits];
    for (int i = computed - 1; i >= 0; --i) {
        digits[i] = table[value % base];
        value /= base;
    }
    out.append(digits, static_cast<size_t>(computed));
}

void writeFixed(OutputCursor& out, double value, int width, int precision, unsigned flags) {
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

int itos(char* buffer, int value, int width, unsigned int base, char flags) {
    return itosn(buffer, -1, value, width, base, flags);
}

int itosn(char* buffer, int bufsize, int value, int width, unsigned int base, char flags) {
    if (buffer == nullptr || bufsize == 0 || !validBase(base)) return 0;
    if (bufsize > 0 && bufsize < width) width = bufsize;
    const unsigned bits = static_cast<unsigned char>(flags);
    OutputCursor out(buffer, bufsize < 0 ? OutputCursor::kUnbounded : static_cast<size_t>(bufsize));
    writeInteger(out, value, width, base, bits);
    size_t count = out.stored();
    if (bits & FMT_NUL) buffer[count++] = '\0';
    return static_cast<int>(count);
}

int uitos(char* buffer, unsigned int value, int digits, unsigned int base, char flags) {
    return uitosn(buffer, -1, value, digits, base, flags);
}

int uitosn(char* buffer, int bufsize, unsigned int value, int digits, unsigned int base, char flags) {
    if (buffer == nullptr || bufsize == 0 || !validBase(base)) return 0;
    OutputCursor out(buffer, bufsize < 0 ? OutputCursor::kUnbounded : static_cast<size_t>(bufsize));
    writeDigits(out, value, digits, base, (static_cast<unsigned char>(flags) & FMT_UPPER) != 0);
    return static_cast<int>(out.stored());
}

int ftos(char* buffer, double value, int width, int precision, char flags) {
    if (buffer == nullptr) return 0;
    const unsigned bits = static_cast<unsigned char>(flags);
    OutputCursor out(buffer, OutputCursor::kUnbounded);
    writeFixed(out, value, width, precision, bits);
    size_t count = out.position();
    if (bits & FMT_NUL) buffer[count++] = '\0';
    return static_cast<int>(count);
}

int __power(int base, int exponent) {
    unsigned result = 1;
    for (int i = 0; i < exponent; ++i) result *= static_cast<unsigned>(base);
    return static_cast<int>(result);
}

}  // namespace tarnlibc
