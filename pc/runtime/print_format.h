// printf's formatting: ISO C directives (flags, width and precision, also
// as '*', the length letters, d i u o x X c s p f F n %), with TARNLIBC's
// number writers doing the digits. The library's own sprintf is a different,
// smaller dialect (no '*', %s without width or precision); programs that call
// printf expect the standard one.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace tarn_pc {

// Where the text goes, piece by piece.
typedef void (*TextSink)(void* context, const char* text, size_t length);

// Formats and hands the text to sink; returns the characters produced.
// Fractions are cut, not rounded, as TARNLIBC writes them; %e, %g and %a are
// written as they stand in the format (their argument is taken).
int formatPrint(TextSink sink, void* context, const char* format, va_list args);

}  // namespace tarn_pc
