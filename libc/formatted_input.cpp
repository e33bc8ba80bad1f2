// sscanf and vsscanf: the format walk that drives strtoi.
#include <string.h>

#include "libc/scan.h"

namespace tarnlibc {

namespace {

// Widths stop growing here, so a long run of digits cannot overflow.
constexpr int kWidthLimit = 100000000;

}  // namespace

int vsscanf(const char* input, const char* format, va_list args) {
    if (input == nullptr || format == nullptr) return 0;
    int count = 0;
    const char* in = input;

    for (const char* f = format;; ++f) {
        if (*f == '\0') return count;
        if (*f != '%') {
            // Literals match byte for byte; a blank matches one blank.
            if (*in != *f) return count;
            ++in;
            continue;
        }
        if (f[1] == '%') {
            if (*in != '%') return count;
            ++in;
            ++f;
            continue;
        }

        unsigned flags = 0;
        int width = 0;
        auto readInteger = [&](int base, unsigned extraFlags) {
            int* target = va_arg(args, int*);
            char* end = nullptr;
            const int value = strtoi(in, &end, base, width, static_cast<char>(flags | extraFlags));
            in = end;
            if (!(flags & SCAN_SUPPRESS) && target != nullptr) {
                *target = value;
                ++count;
            }
        };

        for (bool open = true; open;) {
            const char c = *++f;
            open = false;
            switch (c) {
            case '\0': return count;
            case 'd': readInteger(10, 0); break;
            case 'u': readInteger(10, SCAN_UNSIGNED); break;
            case 'i': readInteger(0, 0); break;
            case 'o': readInteger(8, SCAN_UNSIGNED); break;
            case 'x':
            case 'X': readInteger(16, SCAN_UNSIGNED); break;
            case 's': {
                char* target = va_arg(args, char*);
                size_t length = strcspn(in, " ");
                if (width > 0 && static_cast<size_t>(width) < length) length = static_cast<size_t>(width);
                if (!(flags & SCAN_SUPPRESS) && target != nullptr) {
                    strncpy(target, in, length);
                    target[length] = '\0';
                    ++count;
                }
                in += length;
                if (*in == ' ') ++in;
                break;
            }
            case 'c': {
                // At the end of the input the remaining pointers are still
                // taken, but nothing is stored and the input stays at its end.
                const int n = width > 0 ? width : 1;
                for (int i = 0; i < n; ++i) {
                    char* target = va_arg(args, char*);
                    if (*in == '\0') continue;
                    if (!(flags & SCAN_SUPPRESS) && target != nullptr) {
                        *target = *in;
                        ++count;
                    }
                    ++in;
                }
                break;
            }
            case 'n': break;  // takes no argument, stores nothing
            case '*':
                flags |= SCAN_SUPPRESS;
                open = true;
                break;
            case 'l':
                flags |= (flags & SCAN_LONG) ? SCAN_LONGLONG : SCAN_LONG;
                open = true;
                break;
            case 'L':
                flags |= SCAN_LONGLONG;
                open = true;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    if (width < kWidthLimit) width = width * 10 + (c - '0');
                }
                open = true;  // anything else is skipped
                break;
            }
        }
    }
}

int sscanf(const char* input, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = vsscanf(input, format, args);
    va_end(args);
    return count;
}

}  // namespace tarnlibc
