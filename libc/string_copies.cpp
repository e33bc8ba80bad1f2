// String copies that report how much they copied.
#include "libc/format.h"
#include "libc/word_reads.h"

namespace tarnlibc {

int strcpy2(char* destination, const char* source) {
    int count = 0;
    for (;;) {
        unsigned long long word;
        if (!loadEight(source + count, &word)) {
            // The last bytes before a page boundary, one at a time.
            const char c = source[count];
            destination[count++] = c;
            if (c == '\0') return count;
            continue;
        }
        // Eight bytes at a time while none is the NUL; then the bytes up to
        // and including it.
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

int strncpy2(char* destination, const char* source, int size) {
    int taken = 0;
    while (taken < size) {
        const char c = source[taken];
        destination[taken++] = c;
        if (c == '\0') break;
    }
    for (int i = taken; i < size; ++i) destination[i] = '\0';
    return taken;
}

}  // namespace tarnlibc
