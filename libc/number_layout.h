// The number writers' layout code, shared by the exported writers and by
// the formatter, which writes through an OutputCursor.
#pragma once

#include "libc/output_cursor.h"

namespace tarnlibc {

// A 32-bit integer in width with the given flags (FMT_NUL is not acted on).
// The base must be 2..36.
void writeInteger(OutputCursor& out, int value, int width, unsigned base, unsigned flags);

// The low-order `count` digits of value in base 2..36, with leading zeros.
void writeDigits(OutputCursor& out, unsigned value, int count, unsigned base, bool upper);

// Fixed-point text of value (FMT_NUL is not acted on).
void writeFixed(OutputCursor& out, double value, int width, int precision, unsigned flags);

}  // namespace tarnlibc
