// sprintf and vsprintf: the format walk that drives the number writers.
#include "libc/format.h"
#include "libc/number_layout.h"
#include "libc/word_reads.h"

namespace tarnlibc {

namespace {

// Widths and precisions stop growing here, so a long run of digits cannot
// overflow the counter.
constexpr int kFieldLimit = 100000000;

// On the direct path copyText counts the NUL it writes; taking 1 off leaves the cursor on that
// NUL, so the next character overwrites it. Width and precision do not reach this function: %5s
// writes the text unpadded.
template <typename Cursor>
void appendString(Cursor& out, const char* text) {
    if (text == nullptr) text = "(null)";
    if (Cursor::kAlwaysFits) {
        out.advance(static_cast<size_t>(copyText(out.at(), text) - 1));  // as strcpy2
        return;
    }
    while (*text != '\0') out.put(*text++);
}

// One directive's flags, width and precision as read so far. The parse's
// own two states ride above the format flags, in the same word.
struct Directive {
    static constexpr unsigned kInPrecision = 0x100;     // a '.' was read
    static constexpr unsigned kWidthDigitSeen = 0x200;  // a width digit was read
    static constexpr unsigned kFormatFlags = 0xFF;

    unsigned flags = 0;
    int width = 0;
    int precision = 0;
};

// Copies the format's characters from p up to the next "%" or the end;
// returns where it stopped.
template <typename Cursor>
const char* copyLiteral(Cursor& out, const char* p) {
    if (*p == '%' || *p == '\0') return p;  // a directive first, or the end
    if (p[1] == '%' || p[1] == '\0') {      // a single character between two
        out.put(*p);
        return p + 1;
    }
    if (Cursor::kAlwaysFits) {
        for (;;) {
            unsigned long long word;
            if (!loadEight(p, &word)) {
                if (*p == '\0' || *p == '%') return p;
                out.put(*p++);
                continue;
            }
            const int stop = firstStop(word, '%');
            storeFirst(out.at(), word, stop);
            out.advance(static_cast<size_t>(stop));
            p += stop;
            if (stop < 8) return p;
        }
    }
    const char* run = p;
    while (*p != '\0' && *p != '%') ++p;
    out.append(run, static_cast<size_t>(p - run));
    return p;
}

template <typename Cursor>
void formatTo(Cursor& out, const char* format, va_list args) {
    for (const char* p = format;; ++p) {
        p = copyLiteral(out, p);
        if (*p == '\0') return;
        Directive d;
        for (bool directiveOpen = true; directiveOpen;) {
            const char c = *++p;
            switch (c) {
            case '\0': return;  // an unfinished directive writes nothing
            case ' ': d.flags |= FMT_SPACE; break;
            case '+': d.flags |= FMT_SIGN; break;
            case '-': d.flags |= FMT_LEFT; break;
            case '.': d.flags |= Directive::kInPrecision; break;
            case '0':
                if (!(d.flags & (Directive::kInPrecision | Directive::kWidthDigitSeen))) {
                    d.flags |= FMT_ZEROPAD;
                    break;
                }
                [[fallthrough]];
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                // Each field on its own (no reference that picks one), so
                // that the directive stays in registers.
                if (d.flags & Directive::kInPrecision) {
                    if (d.precision < kFieldLimit) d.precision = d.precision * 10 + (c - '0');
                } else {
                    if (d.width < kFieldLimit) d.width = d.width * 10 + (c - '0');
                    d.flags |= Directive::kWidthDigitSeen;
                }
                break;
            // Each integer conversion writes at once, with its argument's
            // own type and its base a constant, so that the writer is laid
            // out for that base.
            case 'd':
            case 'i':
                writeInteger(out, va_arg(args, int), d.width, 10, d.flags & Directive::kFormatFlags);
                directiveOpen = false;
                break;
            case 'u':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), d.width, 10,
                             (d.flags & Directive::kFormatFlags) | FMT_UNSIGNED);
                directiveOpen = false;
                break;
            case 'o':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), d.width, 8,
                             (d.flags & Directive::kFormatFlags) | FMT_UNSIGNED);
                directiveOpen = false;
                break;
            case 'x':
            case 'X':
                writeInteger(out, static_cast<int>(va_arg(args, unsigned int)), d.width, 16,
                             (d.flags & Directive::kFormatFlags) | FMT_UNSIGNED | (c == 'X' ? FMT_UPPER : 0));
                directiveOpen = false;
                break;
            case 'f':
                writeFixed(out, va_arg(args, double), d.width, d.precision, d.flags & Directive::kFormatFlags);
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
            default: break;  // length letters and anything unknown are skipped
            }
        }
    }
}

}  // namespace

// A null format leaves an empty text and returns 0.
int vsprintf(char* buffer, const char* format, va_list args) {
    if (buffer == nullptr) return 0;
    DirectCursor out(buffer);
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
    // With a null buffer the text is only measured.
    if (buffer == nullptr) size = 0;
    // The capacity leaves room for the NUL, and size 0 has its own case because size - 1 would
    // wrap around. position also counts characters that did not fit, stored does not: with size 4,
    // %d of 12345 leaves "123" and a NUL, and 5 is returned.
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
