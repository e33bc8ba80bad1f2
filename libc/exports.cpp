// The interface of the shared library TARNLIBC: each exported function
// hands over to the implementation in namespace tarnlibc. uitos, uitosn,
// fabs and syscall_log_print keep C++ linkage, so their symbols encode
// their parameter types; the others are plain C names.
//
// This file includes no host C header: it defines the library's own
// sprintf, strtol, sin, ... and must not meet the host's declarations.
#include <stdarg.h>

#include "libc/char_class.h"
#include "libc/format.h"
#include "libc/log_print.h"
#include "libc/scan.h"
#include "libc/x87_math.h"

#define TARNLIBC_EXPORT __attribute__((visibility("default")))

extern "C" {

// Formatted output, number writers and string copies.
TARNLIBC_EXPORT int vsprintf(char* buffer, const char* format, va_list args) {
    return tarnlibc::vsprintf(buffer, format, args);
}
TARNLIBC_EXPORT int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = tarnlibc::vsprintf(buffer, format, args);
    va_end(args);
    return count;
}
TARNLIBC_EXPORT int itos(char* buffer, int value, int width, unsigned int base, char flags) {
    return tarnlibc::itos(buffer, value, width, base, flags);
}
TARNLIBC_EXPORT int itosn(char* buffer, int bufsize, int value, int width, unsigned int base, char flags) {
    return tarnlibc::itosn(buffer, bufsize, value, width, base, flags);
}
TARNLIBC_EXPORT int ftos(char* buffer, double value, int width, int precision, char flags) {
    return tarnlibc::ftos(buffer, value, width, precision, flags);
}
TARNLIBC_EXPORT int __power(int base, int exponent) { return tarnlibc::__power(base, exponent); }
TARNLIBC_EXPORT int strcpy2(char* destination, const char* source) { return tarnlibc::strcpy2(destination, source); }
TARNLIBC_EXPORT int strncpy2(char* destination, const char* source, int size) {
    return tarnlibc::strncpy2(destination, source, size);
}

// Text to number and formatted input.
TARNLIBC_EXPORT int strtoi(const char* text, char** end, int base, int limit, char flags) {
    return tarnlibc::strtoi(text, end, base, limit, flags);
}
TARNLIBC_EXPORT long strtol(const char* text, char** end, int base) { return tarnlibc::strtol(text, end, base); }
TARNLIBC_EXPORT unsigned long strtoul(const char* text, char** end, int base) {
    return tarnlibc::strtoul(text, end, base);
}
TARNLIBC_EXPORT int atoi(const char* text) { return tarnlibc::atoi(text); }
TARNLIBC_EXPORT int vsscanf(const char* input, const char* format, va_list args) {
    return tarnlibc::vsscanf(input, format, args);
}
TARNLIBC_EXPORT int sscanf(const char* input, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = tarnlibc::vsscanf(input, format, args);
    va_end(args);
    return count;
}

// Character classes and case mapping: each fits 32 bytes and starts on a
// 32-byte boundary, so that none straddles two cache lines (which costs a
// sixth of a call), wherever the code before it ends.
#define TARNLIBC_CLASS_EXPORT TARNLIBC_EXPORT __attribute__((aligned(32)))
TARNLIBC_CLASS_EXPORT int isascii(int c) { return tarnlibc::isascii(c); }
TARNLIBC_CLASS_EXPORT int isdigit(int c) { return tarnlibc::isdigit(c); }
TARNLIBC_CLASS_EXPORT int isupper(int c) { return tarnlibc::isupper(c); }
TARNLIBC_CLASS_EXPORT int islower(int c) { return tarnlibc::islower(c); }
TARNLIBC_CLASS_EXPORT int isalpha(int c) { return tarnlibc::isalpha(c); }
TARNLIBC_CLASS_EXPORT int isalnum(int c) { return tarnlibc::isalnum(c); }
TARNLIBC_CLASS_EXPORT int isblank(int c) { return tarnlibc::isblank(c); }
TARNLIBC_CLASS_EXPORT int iscntrl(int c) { return tarnlibc::iscntrl(c); }
TARNLIBC_CLASS_EXPORT int isgraph(int c) { return tarnlibc::isgraph(c); }
TARNLIBC_CLASS_EXPORT int isprint(int c) { return tarnlibc::isprint(c); }
TARNLIBC_CLASS_EXPORT int ispunct(int c) { return tarnlibc::ispunct(c); }
TARNLIBC_CLASS_EXPORT int isspace(int c) { return tarnlibc::isspace(c); }
TARNLIBC_CLASS_EXPORT int isxdigit(int c) { return tarnlibc::isxdigit(c); }
TARNLIBC_CLASS_EXPORT int toupper(int c) { return tarnlibc::toupper(c); }
TARNLIBC_CLASS_EXPORT int tolower(int c) { return tarnlibc::tolower(c); }

// x87 math.
TARNLIBC_EXPORT double sin(double x) { return tarnlibc::sin(x); }
TARNLIBC_EXPORT double cos(double x) { return tarnlibc::cos(x); }
TARNLIBC_EXPORT double tan(double x) { return tarnlibc::tan(x); }
TARNLIBC_EXPORT double sqrt(double x) { return tarnlibc::sqrt(x); }
TARNLIBC_EXPORT double atan(double x) { return tarnlibc::atan(x); }
TARNLIBC_EXPORT double atan2(double y, double x) { return tarnlibc::atan2(y, x); }
TARNLIBC_EXPORT double acos(double x) { return tarnlibc::acos(x); }
TARNLIBC_EXPORT double modf(double x, double* integerPart) { return tarnlibc::modf(x, integerPart); }
TARNLIBC_EXPORT double floor(double x) { return tarnlibc::floor(x); }

// Kernel log.
TARNLIBC_EXPORT void logprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    tarnlibc::vlogprintf(format, args);
    va_end(args);
}

}  // extern "C"

// The four functions exported under C++ symbols.
TARNLIBC_EXPORT int uitos(char* buffer, unsigned int value, int digits, unsigned int base, char flags) {
    return tarnlibc::uitos(buffer, value, digits, base, flags);
}
TARNLIBC_EXPORT int uitosn(char* buffer, int bufsize, unsigned int value, int digits, unsigned int base, char flags) {
    return tarnlibc::uitosn(buffer, bufsize, value, digits, base, flags);
}
TARNLIBC_EXPORT double fabs(double x) { return tarnlibc::fabs(x); }
TARNLIBC_EXPORT int syscall_log_print(const char* text) { return tarnlibc::syscall_log_print(text); }
