// Formatted input of TARNLIBC: the number reader strtoi, the readers built
// on it, atoi, and sscanf/vsscanf.
#pragma once

#include <stdarg.h>

namespace tarnlibc {

// Scan flags: one byte built from a directive; strtoi looks at
// SCAN_UNSIGNED only.
constexpr unsigned char SCAN_SUPPRESS = 0x01;  // '*': neither stored nor counted
constexpr unsigned char SCAN_LONG = 0x02;      // 'l' (stores are 32 bits anyway)
constexpr unsigned char SCAN_LONGLONG = 0x04;  // 'L' or a second 'l'
constexpr unsigned char SCAN_UNSIGNED = 0x08;  // ceiling 0xFFFFFFFF, '-' ignored

// Reads a number in base 2..36 (0: from the text). A nonzero limit stops
// the digits once that many characters from the start of text (white
// space, sign and prefix included) have been taken. Numbers beyond the
// ceiling stop at it. A null text gives 0 and leaves end alone.
int strtoi(const char* text, char** end, int base, int limit, char flags);

// strtoi without a limit; strtoul with SCAN_UNSIGNED, as an unsigned value.
long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);

// Decimal, wrapping in 32 bits, no ceiling and no prefix.
int atoi(const char* text);

// Walks format against input and stores through the pointer arguments;
// returns the number of values stored.
int vsscanf(const char* input, const char* format, va_list args);
int sscanf(const char* input, const char* format, ...);

}  // namespace tarnlibc
