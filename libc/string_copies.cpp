// String copies that report how much they copied.
#include "libc/format.h"
#include "libc/word_reads.h"

namespace tarnlibc {

int strcpy2(char* destination, const char* source) { return copyText(destination, source); }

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
