// Conversion of a floating-point value to a 32-bit integer by truncation on
// the x87 unit, whatever rounding mode the caller has set: the control word
// is saved, its rounding control set to "toward zero" for the store, and
// the saved word loaded back. Values that do not fit (and NaN) give the
// unit's integer indefinite, 0x80000000.
#pragma once

namespace tarnlibc {

inline int x87TruncateToInt32(long double value) {
    unsigned short saved;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    unsigned short truncating = static_cast<unsigned short>(saved | 0x0C00);
    int result;
    __asm__ volatile(
        "fldcw %2\n\t"
        "fistpl %0\n\t"
        "fldcw %3"
        : "=m"(result)
        : "t"(value), "m"(truncating), "m"(saved)
        : "st");
    return result;
}

}  // namespace tarnlibc
