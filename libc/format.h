// Formatted output of TARNLIBC: sprintf and vsprintf, the number writers
// behind them and two string copies that report how much they copied.
//
// The names live in namespace tarnlibc so that a program that builds this
// code in (the shell) keeps its host libc's own sprintf untouched. The shared
// library TARNLIBC exports the same functions under their plain names.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace tarnlibc {

// Format flags: one byte handed to every number writer.
constexpr unsigned char FMT_ZEROPAD = 0x01;   // fill the width with '0' after the sign
constexpr unsigned char FMT_LEFT = 0x02;      // left-justify, blanks follow
constexpr unsigned char FMT_SIGN = 0x04;      // always show '+' or '-'
constexpr unsigned char FMT_SPACE = 0x08;     // a blank where no sign is shown
constexpr unsigned char FMT_UNSIGNED = 0x20;  // read the value as unsigned
constexpr unsigned char FMT_UPPER = 0x40;     // digits above 9 as 'A'..'Z'
constexpr unsigned char FMT_NUL = 0x80;       // write and count a terminating NUL

// Formats into buffer, which must have room for the whole text and its NUL.
// Returns the characters written without the NUL; 0 for a null buffer.
int vsprintf(char* buffer, const char* format, va_list args);
int sprintf(char* buffer, const char* format, ...);

// As vsprintf, but stores at most size - 1 characters and a NUL (nothing
// when size is 0). Returns the length the whole text would have.
int vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int snprintf(char* buffer, size_t size, const char* format, ...);

// A signed (or, with FMT_UNSIGNED, unsigned) 32-bit value in base 2..36,
// laid out in width. itosn writes at most bufsize characters before the NUL
// (a negative bufsize means no limit); itos has no limit.
int itos(char* buffer, int value, int width, unsigned int base, char flags);
int itosn(char* buffer, int bufsize, int value, int width, unsigned int base, char flags);

// Exactly `digits` digits with leading zeros; only FMT_UPPER is looked at.
// A value with more digits than asked for keeps its low-order ones.
int uitos(char* buffer, unsigned int value, int digits, unsigned int base, char flags);
int uitosn(char* buffer, int bufsize, unsigned int value, int digits, unsigned int base, char flags);

// Fixed-point text of value, truncated (never rounded) to precision digits.
int ftos(char* buffer, double value, int width, int precision, char flags);

// base to the power exponent in wrapping 32-bit arithmetic (1 for exponent <= 0).
int __power(int base, int exponent);

// Copies source with its NUL; returns the bytes copied, the NUL included.
int strcpy2(char* destination, const char* source);
// strncpy on destination; returns the bytes taken from source (the NUL
// counted when copied, the NUL fill not).
int strncpy2(char* destination, const char* source, int size);

}  // namespace tarnlibc
