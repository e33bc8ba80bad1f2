// The C memory and string functions the system's code calls. The compiler
// also calls the mem* functions itself, so this file is built without
// letting it turn these loops back into such calls. Copies and fills move
// blocks of eight words as plain moves: under an emulator a string
// instruction runs one step per repeat (a byte at a time), a block in one go.
#include <stdint.h>
#include <string.h>

extern "C" {

// Single bytes up to a four-byte boundary, then blocks, words and the remaining bytes. Filling 39
// bytes from an address 2 past a boundary takes two bytes, one block of 32, one word and one byte.
void* memset(void* destination, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char byte = static_cast<unsigned char>(value);
    while (count > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
        *d++ = byte;
        --count;
    }
    // Repeats the byte in all four places: 0xAB becomes 0xABABABAB.
    const uint32_t word = byte * 0x01010101u;
    for (; count >= 32; count -= 32, d += 32) {
        auto* w = reinterpret_cast<uint32_t*>(d);
        w[0] = word, w[1] = word, w[2] = word, w[3] = word, w[4] = word, w[5] = word, w[6] = word, w[7] = word;
    }
    for (; count >= 4; count -= 4, d += 4) *reinterpret_cast<uint32_t*>(d) = word;
    while (count-- > 0) *d++ = byte;
    return destination;
}

// Neither pointer is aligned first, which relies on x86 accepting unaligned words. The regions
// must not overlap; memmove is for those that do.
void* memcpy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    for (; count >= 32; count -= 32, d += 32, s += 32) {
        auto* dw = reinterpret_cast<uint32_t*>(d);
        auto* sw = reinterpret_cast<const uint32_t*>(s);
        const uint32_t a0 = sw[0], a1 = sw[1], a2 = sw[2], a3 = sw[3], a4 = sw[4], a5 = sw[5], a6 = sw[6], a7 = sw[7];
        dw[0] = a0, dw[1] = a1, dw[2] = a2, dw[3] = a3, dw[4] = a4, dw[5] = a5, dw[6] = a6, dw[7] = a7;
    }
    for (; count >= 4; count -= 4, d += 4, s += 4)
        *reinterpret_cast<uint32_t*>(d) = *reinterpret_cast<const uint32_t*>(s);
    while (count-- > 0) *d++ = *s++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d == s || count == 0) return destination;
    // Going forward is right when the destination starts below the source or beyond its end.
    // Otherwise it would overwrite bytes not yet read: moving "abcd" up by one place has to start
    // with the d.
    if (d < s || d >= s + count) {
        while (count-- > 0) *d++ = *s++;
    } else {
        d += count;
        s += count;
        while (count-- > 0) *--d = *--s;
    }
    return destination;
}

// Bytes compare as unsigned, so 0x80 ranks above 0x7F. A count of 0 is equal.
int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// Only the low byte of value is searched for.
void* memchr(const void* block, int value, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    const unsigned char byte = static_cast<unsigned char>(value);
    for (size_t i = 0; i < count; ++i)
        if (p[i] == byte) return const_cast<unsigned char*>(p + i);
    return nullptr;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    // The loop also ends at a's NUL, so a prefix sorts first: "ab" against "abc" gives 0 - 'c',
    // which is -99.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t count) {
    for (; count > 0; --count, ++a, ++b) {
        if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        // Both strings end here; going on would read past their NULs.
        if (*a == '\0') return 0;
    }
    return 0;
}

// Without a match the result is the full length; "key=1" with "=" gives 3.
size_t strcspn(const char* text, const char* reject) {
    size_t n = 0;
    for (; text[n] != '\0'; ++n)
        for (const char* r = reject; *r != '\0'; ++r)
            if (text[n] == *r) return n;
    return n;
}

// Fills the rest with zeros, but writes no NUL when the source has count or more characters:
// "abcd" with count 3 leaves just abc.
char* strncpy(char* destination, const char* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) destination[i] = source[i];
    for (; i < count; ++i) destination[i] = '\0';
    return destination;
}

}  // extern "C"
