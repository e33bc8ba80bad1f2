// Reading text eight bytes at a time. A word is read only when it lies in
// the 4 KiB page of its first byte, which is mapped since that byte is
// readable; so a word may reach past the end of a text (the callers never
// let those bytes change a result) but never into a page that may be
// missing. The sanitizer is told so, since such a read does leave the
// object.
#pragma once

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word readers take the first byte as the lowest");

namespace tarnlibc {

constexpr unsigned long kPageSize = 4096;

__attribute__((no_sanitize_address)) inline bool loadEight(const char* p, unsigned long long* word) {
    if ((reinterpret_cast<unsigned long>(p) & (kPageSize - 1)) > kPageSize - 8) return false;
    __builtin_memcpy(word, p, 8);
    return true;
}

// The top bit of every byte of word that is zero, and perhaps of bytes after
// the first zero one; the lowest set bit is exact.
inline unsigned long long zeroBytes(unsigned long long word) {
    return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

// The first byte of word that is a NUL or c, as an index; 8 for none.
inline int firstStop(unsigned long long word, unsigned char c) {
    const unsigned long long stops = zeroBytes(word) | zeroBytes(word ^ (0x0101010101010101ull * c));
    return stops != 0 ? __builtin_ctzll(stops) >> 3 : 8;
}

// Stores the first `count` bytes of word (0 to 8) at p, and no more: two
// stores of four or two bytes that overlap where count is not a power of two.
inline void storeFirst(char* p, unsigned long long word, int count) {
    if (count >= 4) {
        const unsigned first = static_cast<unsigned>(word);
        const unsigned last = static_cast<unsigned>(word >> (8 * (count - 4)));
        __builtin_memcpy(p, &first, 4);
        __builtin_memcpy(p + count - 4, &last, 4);
        return;
    }
    if (count >= 2) {
        const unsigned short first = static_cast<unsigned short>(word);
        const unsigned short last = static_cast<unsigned short>(word >> (8 * (count - 2)));
        __builtin_memcpy(p, &first, 2);
        __builtin_memcpy(p + count - 2, &last, 2);
        return;
    }
    if (count == 1) p[0] = static_cast<char>(word);
}

// Copies a text with its NUL and returns the bytes copied, the NUL
// counted: eight bytes at a time while none is the NUL (they all belong to
// the text, so the destination has room for them), then the bytes up to
// and including it; one at a time where a word would cross a page.
inline int copyText(char* destination, const char* source) {
    int count = 0;
    for (;;) {
        unsigned long long word;
        if (!loadEight(source + count, &word)) {
            const char c = source[count];
            destination[count++] = c;
            if (c == '\0') return count;
            continue;
        }
        const int nul = firstStop(word, 0);
        if (nul == 8) {
            __builtin_memcpy(destination + count, &word, 8);
            count += 8;
            continue;
        }
        storeFirst(destination + count, word, nul + 1);
        return count + nul + 1;
    }
}

}  // namespace tarnlibc
