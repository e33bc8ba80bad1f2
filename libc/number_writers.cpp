// Number-to-text: itos/itosn, uitos/uitosn, ftos and __power.
#include "libc/format.h"
#include "libc/number_layout.h"

namespace tarnlibc {

namespace {

bool validBase(unsigned base) { return base >= 2 && base <= 36; }

}  // namespace

// A bufsize of -1 means no bound to itosn, so the caller must provide room for the whole text, and
// for the NUL when FMT_NUL is set.
int itos(char* buffer, int value, int width, unsigned int base, char flags) {
    return itosn(buffer, -1, value, width, base, flags);
}

int itosn(char* buffer, int bufsize, int value, int width, unsigned int base, char flags) {
    if (buffer == nullptr || bufsize == 0 || !validBase(base)) return 0;
    if (bufsize > 0 && bufsize < width) width = bufsize;
    // Going through unsigned char keeps a flag in the top bit from sign-extending into the higher
    // bits where char is signed.
    const unsigned bits = static_cast<unsigned char>(flags);
    size_t count;
    if (bufsize < 0) {
        DirectCursor out(buffer);
        writeInteger(out, value, width, base, bits);
        count = out.position();
    } else {
        OutputCursor out(buffer, static_cast<size_t>(bufsize));
        writeInteger(out, value, width, base, bits);
        count = out.stored();
    }
    if (bits & FMT_NUL) buffer[count++] = '\0';
    return static_cast<int>(count);
}

int uitos(char* buffer, unsigned int value, int digits, unsigned int base, char flags) {
    return uitosn(buffer, -1, value, digits, base, flags);
}

int uitosn(char* buffer, int bufsize, unsigned int value, int digits, unsigned int base, char flags) {
    if (buffer == nullptr || bufsize == 0 || !validBase(base)) return 0;
    // FMT_UPPER is the one flag looked at here. Unlike itosn, this appends no NUL even when
    // FMT_NUL is set, so the caller has to terminate the text.
    const bool upper = (static_cast<unsigned char>(flags) & FMT_UPPER) != 0;
    if (bufsize < 0) {
        DirectCursor out(buffer);
        writeDigits(out, value, digits, base, upper);
        return static_cast<int>(out.position());
    }
    OutputCursor out(buffer, static_cast<size_t>(bufsize));
    writeDigits(out, value, digits, base, upper);
    return static_cast<int>(out.stored());
}

int ftos(char* buffer, double value, int width, int precision, char flags) {
    if (buffer == nullptr) return 0;
    const unsigned bits = static_cast<unsigned char>(flags);
    DirectCursor out(buffer);
    writeFixed(out, value, width, precision, bits);
    size_t count = out.position();
    // The NUL is part of the returned count: four characters of text give 5 with FMT_NUL and 4
    // without.
    if (bits & FMT_NUL) buffer[count++] = '\0';
    return static_cast<int>(count);
}

int __power(int base, int exponent) {
    // Unsigned products wrap modulo 2^32, where signed overflow would be undefined. Base -2 with
    // exponent 3 still gives -8, and a zero or negative exponent skips the loop and gives 1.
    unsigned result = 1;
    for (int i = 0; i < exponent; ++i) result *= static_cast<unsigned>(base);
    return static_cast<int>(result);
}

}  // namespace tarnlibc
