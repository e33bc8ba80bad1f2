// The fraction digits of a fixed-point number: the fraction of a double
// times 10^precision, truncated toward zero, computed exactly.
#pragma once

namespace tarnlibc {

// The digits as a signed integer (negative for a negative fraction) for a
// precision of 1 to 9. A product that does not fit 32 bits, NaN and the
// infinities give 0x80000000, the value an x87 store of the product would
// give.
int truncatedFraction(double fraction, int precision);

}  // namespace tarnlibc
