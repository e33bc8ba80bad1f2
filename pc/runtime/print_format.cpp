/*
 * Turns a printf format and its arguments into pieces of text handed to a sink, without ever
 * holding the whole result. formatPrint passes literal runs straight through; at each '%' it has
 * readDirective fill a fresh Directive, then takes the argument that the conversion and length
 * letters call for. The write functions split a value into lead, zeros and body, and writeField
 * lays these out in the width. All text goes through one Output, which counts it. Arguments come
 * off a single va_list in format order, so a directive must take its argument even when it prints
 * nothing of it.
 */
#include "pc/runtime/print_format.h"

#include <stdint.h>

#include "libc/format.h"

namespace tarn_pc {

namespace {

// Ceiling for width and precision digits, low enough that one more digit cannot overflow an int:
// 99999999 is the largest value still multiplied, giving at most 999999999.
constexpr int kFieldLimit = 100000000;
// Keeps writeFixed inside its 400-byte text: 301 digits for a value near 1e300, the point and 64
// fraction digits make 366.
constexpr int kFractionLimit = 64;

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;   // none
    int lengthBits = 32;  // 8, 16, 32 or 64: the integer argument's width
    bool longDouble = false;
    char conversion = 0;
};

// Passes text on to the sink and keeps the running total that formatPrint returns.
class Output {
public:
    Output(TextSink sink, void* context) : sink_(sink), context_(context) {}

    void put(const char* text, size_t length) {
        if (length == 0) return;
        sink_(context_, text, length);
        count_ += length;
    }

    // Sends the run in pieces of up to 32, so a huge width needs no buffer of its size: 70 goes
    // out as 32, 32 and 6. A count of zero or less writes nothing.
    void repeat(char c, int times) {
        char run[32];
        for (size_t i = 0; i < sizeof run; ++i) run[i] = c;
        while (times > 0) {
            const int n = times < static_cast<int>(sizeof run) ? times : static_cast<int>(sizeof run);
            put(run, static_cast<size_t>(n));
            times -= n;
        }
    }

    int count() const { return count_ > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count_); }

private:
    TextSink sink_;
    void* context_;
    size_t count_ = 0;
};

// The limit is tested before the character is read, so %.3s works on three characters with no NUL
// behind them. A negative limit means none.
size_t boundedLength(const char* text, int limit) {
    size_t n = 0;
    while ((limit < 0 || n < static_cast<size_t>(limit)) && text[n] != '\0') ++n;
    return n;
}

// Digits of magnitude in base: TARNLIBC's writer for what fits its 32 bits.
int writeDigits(char* buffer, uint64_t magnitude, unsigned base, bool upper) {
    if (magnitude <= 0xFFFFFFFFu) {
        // The value passes through int, so 0xFFFFFFFF arrives as -1 and needs the unsigned flag to
        // come out as 4294967295. Zero takes this path too; the loop below would write no digit
        // for it.
        const char flags = static_cast<char>(tarnlibc::FMT_UNSIGNED | (upper ? tarnlibc::FMT_UPPER : 0));
        return tarnlibc::itos(buffer, static_cast<int>(static_cast<uint32_t>(magnitude)), 0, base, flags);
    }
    // Remainders come lowest digit first, hence the reversal. The longest case is 64 bits in
    // octal, 22 digits.
    char reversed[24];
    int n = 0;
    for (; magnitude != 0; magnitude /= base) {
        const unsigned d = static_cast<unsigned>(magnitude % base);
        reversed[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    }
    for (int i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    return n;
}

// Sign or prefix, then the body, laid out in the directive's width. Zero
// fill goes between the two.
void writeField(Output& out, const Directive& d, const char* lead, size_t leadLength, const char* body,
                size_t bodyLength, int zeros, bool zeroFill) {
    const long long used = static_cast<long long>(leadLength) + zeros + static_cast<long long>(bodyLength);
    // With %+06d and 42 the lead is "+", the body "42" and the pad 3, giving +00042; without the 0
    // flag the three spaces come before the sign.
    const int pad = d.width > used ? static_cast<int>(d.width - used) : 0;
    if (!d.left && !zeroFill) out.repeat(' ', pad);
    out.put(lead, leadLength);
    if (!d.left && zeroFill) out.repeat('0', pad);
    out.repeat('0', zeros);
    out.put(body, bodyLength);
    if (d.left) out.repeat(' ', pad);
}

void writeInteger(Output& out, const Directive& d, uint64_t magnitude, bool negative, bool isSigned) {
    unsigned base = 10;
    if (d.conversion == 'o') base = 8;
    if (d.conversion == 'x' || d.conversion == 'X' || d.conversion == 'p') base = 16;
    char digits[24];
    // Precision is a minimum number of digits: %.5d of 42 gets three zeros in front. A precision
    // of 0 prints the value 0 as no digits at all.
    int count = d.precision == 0 && magnitude == 0 ? 0 : writeDigits(digits, magnitude, base, d.conversion == 'X');
    int zeros = d.precision > count ? d.precision - count : 0;

    // Two bytes are enough: a sign goes only with the decimal d and i, the 0x only with base 16.
    char lead[2];
    size_t leadLength = 0;
    if (isSigned) {
        if (negative)
            lead[leadLength++] = '-';
        else if (d.plus)
            lead[leadLength++] = '+';
        else if (d.space)
            lead[leadLength++] = ' ';
    }
    if (d.alternate || d.conversion == 'p') {
        if (base == 16 && magnitude != 0) {
            lead[leadLength++] = '0';
            lead[leadLength++] = d.conversion == 'X' ? 'X' : 'x';
        } else if (base == 8 && zeros == 0 && (count == 0 || digits[0] != '0')) {
            // The alternate octal form needs one leading 0, added only when neither the precision
            // nor the digits supply it: 8 becomes 010, while 0 stays 0.
            zeros = 1;
        }
    }
    // The 0 flag gives way to '-' and to a given precision: %08.3d of 5 is five spaces and 005.
    writeField(out, d, lead, leadLength, digits, static_cast<size_t>(count), zeros,
               d.zero && !d.left && d.precision < 0);
}

void writeFixed(Output& out, const Directive& d, double value) {
    char text[400];
    const int precision = d.precision < 0 ? 6 : (d.precision > kFractionLimit ? kFractionLimit : d.precision);
    // The sign bit, not a comparison with 0, so that -0.0 keeps its minus.
    const bool negative = __builtin_signbit(value) != 0;
    const double magnitude = negative ? -value : value;
    // Infinity is caught by the size test, and so is a finite value such as 1e301, which also
    // prints as inf.
    if (__builtin_isnan(magnitude) || magnitude > 1e300) {
        // Not a number, or too large for a fixed-point text of this size.
        const bool nan = __builtin_isnan(magnitude);
        const char* shown = d.conversion == 'F' ? (nan ? "NAN" : "INF") : (nan ? "nan" : "inf");
        writeField(out, d, negative ? "-" : "", negative ? 1 : 0, shown, 3, 0, false);
        return;
    }
    const int length = tarnlibc::ftos(text, magnitude, 0, precision, 0);
    char lead = negative ? '-' : d.plus ? '+' : ' ';
    // The space in lead doubles as a filler when no sign is wanted; the length of 0 then keeps it
    // out.
    const bool hasLead = negative || d.plus || d.space;
    writeField(out, d, &lead, hasLead ? 1 : 0, text, static_cast<size_t>(length), 0, d.zero && !d.left);
}

// Reads flags, width, precision and length letters after a '%'; p points
// at the conversion letter (or the NUL) afterwards.
const char* readDirective(const char* p, Directive& d, va_list* args) {
    // Flags may come in any order and repeat. A leading 0 is taken here, so the width's own digits
    // start at 1 to 9.
    for (;; ++p) {
        if (*p == '-')
            d.left = true;
        else if (*p == '+')
            d.plus = true;
        else if (*p == ' ')
            d.space = true;
        else if (*p == '#')
            d.alternate = true;
        else if (*p == '0')
            d.zero = true;
        else
            break;
    }
    if (*p == '*') {
        d.width = va_arg(*args, int);
        // A negative '*' width means '-' plus its absolute value. It is clamped before negation
        // because the lowest int has no positive counterpart.
        if (d.width < 0) {
            d.left = true;
            d.width = d.width < -kFieldLimit ? kFieldLimit : -d.width;
        }
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
        if (d.width < kFieldLimit) d.width = d.width * 10 + (*p - '0');
    // Still needed after the loop: its last step can overshoot the limit, and a '*' width comes in
    // unbounded.
    if (d.width > kFieldLimit) d.width = kFieldLimit;
    if (*p == '.') {
        ++p;
        // A '.' with no number after it counts as precision 0, unlike no '.' at all, which leaves
        // -1.
        d.precision = 0;
        if (*p == '*') {
            d.precision = va_arg(*args, int);
            if (d.precision < 0) d.precision = -1;
            ++p;
        }
        for (; *p >= '0' && *p <= '9'; ++p)
            if (d.precision < kFieldLimit) d.precision = d.precision * 10 + (*p - '0');
    }
    int shorts = 0, longs = 0;
    bool sizeWide = false;
    for (;; ++p) {
        if (*p == 'h')
            ++shorts;
        else if (*p == 'l')
            ++longs;
        else if (*p == 'j' || *p == 'q')
            longs = 2;
        else if (*p == 'z' || *p == 't')
            sizeWide = true;
        else if (*p == 'L')
            d.longDouble = true;
        else
            break;
    }
    // The l count is looked at first, so ll, j and q give 64 bits. A single l, and z or t, follow
    // the target's own type sizes, to match what the caller passed.
    if (longs >= 2)
        d.lengthBits = 64;
    else if (longs == 1)
        d.lengthBits = 8 * static_cast<int>(sizeof(long));
    else if (sizeWide)
        d.lengthBits = 8 * static_cast<int>(sizeof(size_t));
    else if (shorts >= 2)
        d.lengthBits = 8;
    else if (shorts == 1)
        d.lengthBits = 16;
    d.conversion = *p;
    return p;
}

// Varargs promote char and short to int, so they are fetched as int and then cut back: %hhd of 300
// prints 44.
int64_t signedArgument(const Directive& d, va_list* args) {
    switch (d.lengthBits) {
    case 8: return static_cast<signed char>(va_arg(*args, int));
    case 16: return static_cast<short>(va_arg(*args, int));
    case 64: return va_arg(*args, long long);
    default: return va_arg(*args, int);
    }
}

uint64_t unsignedArgument(const Directive& d, va_list* args) {
    switch (d.lengthBits) {
    case 8: return static_cast<unsigned char>(va_arg(*args, unsigned int));
    case 16: return static_cast<unsigned short>(va_arg(*args, unsigned int));
    case 64: return va_arg(*args, unsigned long long);
    default: return va_arg(*args, unsigned int);
    }
}

}  // namespace

int formatPrint(TextSink sink, void* context, const char* format, va_list given) {
    Output out(sink, context);
    va_list args;
    // readDirective and the argument functions need the address of a real va_list; a parameter of
    // that type may have decayed to a pointer. Both ways out of this function must end the copy.
    va_copy(args, given);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            // p stops on the last literal character, since the outer loop's own step moves it to
            // the '%' or the NUL.
            const char* start = p;
            while (p[1] != '\0' && p[1] != '%') ++p;
            out.put(start, static_cast<size_t>(p - start + 1));
            continue;
        }
        const char* start = p;
        Directive d;
        p = readDirective(p + 1, d, &args);
        switch (d.conversion) {
        case '\0': va_end(args); return out.count();  // an unfinished directive writes nothing
        case 'd':
        case 'i': {
            const int64_t v = signedArgument(d, &args);
            // Negated as unsigned, because the lowest 64-bit value has no positive signed
            // counterpart.
            const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            writeInteger(out, d, magnitude, v < 0, true);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': writeInteger(out, d, unsignedArgument(d, &args), false, false); break;
        case 'p': {
            const void* pointer = va_arg(args, void*);
            if (pointer == nullptr) {
                writeField(out, d, "", 0, "(nil)", 5, 0, false);
                break;
            }
            writeInteger(out, d, reinterpret_cast<uintptr_t>(pointer), false, false);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            writeField(out, d, "", 0, &c, 1, 0, false);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            writeField(out, d, "", 0, text, boundedLength(text, d.precision), 0, false);
            break;
        }
        case 'f':
        case 'F':
            writeFixed(out, d, d.longDouble ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double));
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // Fetched at its own size although it is not shown; otherwise the following directives
            // would read the wrong arguments.
            if (d.longDouble)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            out.put(start, static_cast<size_t>(p - start + 1));
            break;
        case 'n':
            (void)va_arg(args, void*);  // nothing is written back into the caller's memory
            break;
        case '%': out.put("%", 1); break;
        // An unknown letter is echoed with its whole directive and takes no argument for itself.
        default: out.put(start, static_cast<size_t>(p - start + 1)); break;
        }
    }
    va_end(args);
    return out.count();
}

}  // namespace tarn_pc
