// String copies that report how much they copied.
#include "libc/format.h"

namespace tarnlibc {

int strcpy2(char* destination, const char* source) {
    int count = 0;
    for (;;) {
        const char c = source[count];
        destination[count++] = c;
        if (c == '\0') return count;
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
