// sprintf and vsprintf: the format walk that drives the number writers.
#include "libc/format.h"
#include "libc/number_layout.h"
#include "libc/output_cursor.h"

namespace tarnlibc {

namespace {

// Widths and precisions stop growing here, so a long run of digits cannot
// overflow the counter.
constexpr int kFieldLimit = 100000000;

void appendString(OutputCursor& out, const char* text) {
    if (text == nullptr) text = "(null)";
    if (out.unbounded()) {
        out.advance(static_cast<size_t>(strcpy2(out.next(), text) - 1));
        return;
    }
    while (*text != '\0') out.put(*text++);
}

void formatTo(OutputCursor& out, const char* format, va_list args) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        unsigned flags = 0;
        int width = 0;
        int precision = 0;
        bool inPrecision = false;
        bool widthDigitSeen = false;
        for (bool directiveOpen = true; directiveOpen;) {
            const char c = *++p;
            switch (c) {
            case '\0':
                return;  // an unfinished directive writes nothing
            case ' ':
                flags |= FMT_SPACE;
                break;
            case '+':
                flags |= FMT_SIGN;
                break;
            case '-':
                flags |= FMT_LEFT;
                break;
            case '.':
                inPrecision = true;
                break;
            case '0':
                if (!inPrecision && !widthDigitSeen) {
                    flags |= FMT_ZEROPAD;
                    break;
                }
                [[fallthrough]];
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
                int& field = inPrecision ? precision : width;
                if (field < kFieldLimit) field = field * 10 + (c - '0');
                if (!inPrecision) widthDigitSeen = true;
                break;
            }
            case 'd':
            case 'i':
                writeInteger(out, va_arg(args, int), width, 10, flags);
                directiveOpen = false;
                break;
            case 'u':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), width, 10, flags | FMT_UNSIGNED);
                directiveOpen = false;
                break;
            case 'o':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), width, 8, flags | FMT_UNSIGNED);
                directiveOpen = false;
                break;
            case 'x':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), width, 16, flags | FMT_UNSIGNED);
                directiveOpen = false;
                break;
            case 'X':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), width, 16,
                             flags | FMT_UNSIGNED | FMT_UPPER);
                directiveOpen = false;
                break;
            case 'f':
                writeFixed(out, va_arg(args, double), width, precision, flags);
                directiveOpen = false;
                break;
            case 's':
                appendString(out, va_arg(args, const char*));
                directiveOpen = false;
                break;
            case 'c':
                out.put(static_cast<char>(va_arg(args, int)));
                directiveOpen = false;
                break;
            case '%':
                out.put('%');
                directiveOpen = false;
                break;
            default:
                break;  // length letters and anything unknown are skipped
            }
        }
    }
}

}  // namespace

int vsprintf(char* buffer, const char* format, va_list args) {
    if (buffer == nullptr) return 0;
    OutputCursor out(buffer, OutputCursor::kUnbounded);
    if (format != nullptr) formatTo(out, format, args);
    buffer[out.position()] = '\0';
    return static_cast<int>(out.position());
}

int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = vsprintf(buffer, format, args);
    va_end(args);
    return count;
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr) size = 0;
    OutputCursor out(buffer, size == 0 ? 0 : size - 1);
    if (format != nullptr) formatTo(out, format, args);
    if (size != 0) buffer[out.stored()] = '\0';
    return static_cast<int>(out.position());
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = vsnprintf(buffer, size, format, args);
    va_end(args);
    return count;
}

}  // namespace tarnlibc
