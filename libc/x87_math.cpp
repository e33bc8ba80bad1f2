// The x87 floating-point functions. The "t" and "u" operand constraints put
// values in the unit's top two stack registers, so the same code serves the
// 64-bit and the 32-bit build.
#include "libc/x87_math.h"
#include "libc/x87_truncate.h"

namespace tarnlibc {

namespace {

long double x87Sqrt(long double x) {
    long double result;
    __asm__("fsqrt" : "=t"(result) : "0"(x));
    return result;
}

// The unit's partial arctangent of y over x: the angle of the point (x, y).
long double x87Atan2(long double y, long double x) {
    long double result;
    __asm__("fpatan" : "=t"(result) : "0"(x), "u"(y) : "st(1)");
    return result;
}

}  // namespace

double sin(double x) {
    long double result;
    __asm__("fsin" : "=t"(result) : "0"(static_cast<long double>(x)));
    return static_cast<double>(result);
}

double cos(double x) {
    long double result;
    __asm__("fcos" : "=t"(result) : "0"(static_cast<long double>(x)));
    return static_cast<double>(result);
}

double tan(double x) {
    // fptan pushes 1.0 above the tangent; it is popped and discarded. For x
    // outside +-2^63 the unit sets C2, leaves x unchanged and pushes
    // nothing: then there is nothing to pop, and x is returned.
    long double result;
    __asm__(
        "fptan\n\t"
        "fnstsw %%ax\n\t"
        "testw $0x0400, %%ax\n\t"
        "jnz 1f\n\t"
        "fstp %%st(0)\n"
        "1:"
        : "=t"(result)
        : "0"(static_cast<long double>(x))
        : "ax", "cc");
    return static_cast<double>(result);
}

double sqrt(double x) { return static_cast<double>(x87Sqrt(x)); }

double atan(double x) { return static_cast<double>(x87Atan2(x, 1.0L)); }

double atan2(double y, double x) { return static_cast<double>(x87Atan2(y, x)); }

double acos(double x) {
    const long double wide = x;
    return static_cast<double>(x87Atan2(x87Sqrt(1.0L - wide * wide), wide));
}

double fabs(double x) {
    if (!(x < 0)) return x;  // -0.0 and NaN come back as they went in
    long double result;
    __asm__("fchs" : "=t"(result) : "0"(static_cast<long double>(x)));
    return static_cast<double>(result);
}

double modf(double x, double* integerPart) {
    const bool negative = x < 0;
    const long double magnitude = negative ? -static_cast<long double>(x) : static_cast<long double>(x);
    const long double whole = x87TruncateToInt32(magnitude);
    const long double fraction = magnitude - whole;
    if (integerPart != nullptr) *integerPart = static_cast<double>(negative ? -whole : whole);
    return static_cast<double>(negative ? -fraction : fraction);
}

double floor(double x) {
    if (x >= 0) return static_cast<double>(x87TruncateToInt32(x));
    const long double magnitude = -static_cast<long double>(x);
    const long double whole = x87TruncateToInt32(magnitude);
    return static_cast<double>(magnitude == whole ? -whole : -(whole + 1));
}

}  // namespace tarnlibc
