// The C memory and string functions the system's code calls. The compiler
// also calls the mem* functions itself, so this file is built without
// letting it turn these loops back into such calls.
#include <stdint.h>
#include <string.h>

extern "C" {

// Stores single bytes until the address is a multiple of 4, then whole words, then the tail as
// single bytes. With an address ending in 3 and a count of 10 that is 1 byte, two words and 1
// byte.
void* memset(void* destination, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char byte = static_cast<unsigned char>(value);
    while (count > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
        *d++ = byte;
        --count;
    }
    // The multiplication repeats the byte in all four positions: 0xAB becomes 0xABABABAB. The
    // largest product, from 0xFF, is 0xFFFFFFFF and still fits.
    const uint32_t word = byte * 0x01010101u;
    for (; count >= 4; count -= 4, d += 4) *reinterpret_cast<uint32_t*>(d) = word;
    while (count-- > 0) *d++ = byte;
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    // The instruction moves both pointers on and counts ECX down to 0, so all three are in-out
    // operands. Working on d leaves destination intact for the return.
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d == s || count == 0) return destination;
    // Copying upwards works when the destination starts below the source or at or past its end.
    // Otherwise it would overwrite source bytes before they are read: moving 4 bytes up by 2 would
    // lose the third and fourth. That case runs from the end down.
    if (d < s || d >= s + count) {
        while (count-- > 0) *d++ = *s++;
    } else {
        d += count;
        s += count;
        while (count-- > 0) *--d = *--s;
    }
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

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
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed. A
    // string that ends first contributes its 0 and sorts first.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t count) {
    for (; count > 0; --count, ++a, ++b) {
        if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        // The characters are equal here, so a NUL ends both strings and nothing behind it is
        // compared.
        if (*a == '\0') return 0;
    }
    return 0;
}

size_t strcspn(const char* text, const char* reject) {
    size_t n = 0;
    for (; text[n] != '\0'; ++n)
        for (const char* r = reject; *r != '\0'; ++r)
            if (text[n] == *r) return n;
    return n;
}

char* strncpy(char* destination, const char* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) destination[i] = source[i];
    // Fills the rest with NULs. A source of count or more characters leaves nothing to fill, and
    // the destination then has no terminator.
    for (; i < count; ++i) destination[i] = '\0';
    return destination;
}

}  // extern "C"
