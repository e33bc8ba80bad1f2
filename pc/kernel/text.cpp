/*
 * Supplies the memory functions, string helpers and line formatting that the rest of the kernel
 * builds on. memmove relies on memcpy copying upwards, and the LineBuilder methods put their
 * output through character(), the one place that enforces the capacity and keeps the text ended
 * with NUL.
 */
#include "text.h"
#include "message_path.h"

extern "C" {

// Copies upwards in blocks of 32 bytes, then words, then bytes: 47 bytes are one block, 3 words
// and 3 bytes. memmove uses it for overlapping ranges with dst below src, so the order must stay
// upward.
MESSAGE_PATH void* memcpy(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    // Blocks of eight words as plain moves: under an emulator a string
    // instruction runs one step per repeat, a block in one go.
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        auto* dw = reinterpret_cast<uint32_t*>(d);
        auto* sw = reinterpret_cast<const uint32_t*>(s);
        // All eight words are loaded before any is stored; with overlapping ranges a store could
        // otherwise change a word not yet read.
        const uint32_t a0 = sw[0], a1 = sw[1], a2 = sw[2], a3 = sw[3], a4 = sw[4], a5 = sw[5], a6 = sw[6], a7 = sw[7];
        dw[0] = a0, dw[1] = a1, dw[2] = a2, dw[3] = a3, dw[4] = a4, dw[5] = a5, dw[6] = a6, dw[7] = a7;
    }
    size_t words = n / 4, rest = n % 4;
    // The asm operands leave d and s just past the words copied, which is where the byte copy
    // carries on.
    __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(rest) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    if (d == s || n == 0) return dst;
    if (d < s || d >= s + n) return memcpy(dst, src, n);
    // Here dst lies inside the source range, so the copy runs from the top down. With dst = src +
    // 2 and n = 4, going upwards would overwrite s[2] before it was read.
    for (size_t i = n; i-- > 0;) d[i] = s[i];
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}

// Bytes compare as unsigned, so 0x80 sorts after 0x7F; zero bytes compare equal.
int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"

namespace kernel {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t textLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Tests n against max before reading, so s needs no NUL within its first max characters.
size_t textLength(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

bool textEqual(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at a's end, so the two are equal here only if both
    // stand on their NUL.
    return *a == *b;
}

bool textEqualNoCase(const char* a, size_t n, const char* b, size_t m) {
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

void copyText(char* dst, size_t cap, const char* src) {
    if (cap == 0) return;
    size_t i = 0;
    // Keeps one place for the NUL: with cap 4, "start" becomes "sta".
    for (; i + 1 < cap && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

LineBuilder& LineBuilder::text(const char* s) { return text(s, textLength(s)); }

LineBuilder& LineBuilder::text(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) character(s[i]);
    return *this;
}

LineBuilder& LineBuilder::character(char c) {
    if (length_ < kCapacity) {
        buffer_[length_++] = c;
        buffer_[length_] = 0;
    }
    return *this;
}

LineBuilder& LineBuilder::unsignedDecimal(uint64_t v) {
    // The largest 64-bit value has 20 digits. They come out lowest first and are written in
    // reverse; the do-while makes 0 print as "0".
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) character(digits[--n]);
    return *this;
}

LineBuilder& LineBuilder::decimal(int32_t v) {
    if (v < 0) {
        character('-');
        // Negated as unsigned, since -2147483648 has no positive int32_t counterpart.
        return unsignedDecimal(0u - static_cast<uint32_t>(v));
    }
    return unsignedDecimal(static_cast<uint32_t>(v));
}

LineBuilder& LineBuilder::hex(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t d = (v >> shift) & 0xF;
        // Skips leading zeros but always prints the last digit: 0x1F gives "1f" and 0 gives "0".
        if (d != 0 || started || shift == 0) {
            character(kDigits[d]);
            started = true;
        }
    }
    return *this;
}

LineBuilder& LineBuilder::hex8(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    text("0x");
    for (int shift = 28; shift >= 0; shift -= 4) character(kDigits[(v >> shift) & 0xF]);
    return *this;
}

LineBuilder& LineBuilder::tag(const char* name, uint32_t thread) {
    return text(name).character('[').hex(thread).character(']');
}

}  // namespace kernel
