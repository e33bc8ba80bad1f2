// Random input texts and formats for vsscanf and strtoi: nothing may be read
// or written outside the buffers. Every pointer argument points to its own
// heap block just large enough for the longest word the text can give.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "libc/scan.h"

namespace {

constexpr size_t kPointers = 16;

// An upper bound of the pointer arguments the format can take.
size_t pointersTaken(const std::string& format) {
    size_t taken = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t width = 0;
        for (++i; i < format.size(); ++i) {
            const char c = format[i];
            if (c >= '0' && c <= '9') {
                width = width * 10 + static_cast<size_t>(c - '0');
                if (width > kPointers) width = kPointers + 1;
            } else if (strchr("duioxXs", c) != nullptr) {
                ++taken;
                break;
            } else if (c == 'c') {
                taken += width > 0 ? width : 1;
                break;
            } else if (c == 'n') {
                break;
            }
        }
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int base = static_cast<int8_t>(data[0]);
    const int limit = data[1] % 40;
    const char flags = static_cast<char>(data[2]);
    const size_t split = 3 + data[3] % (size - 3 + 1);
    const std::string format(reinterpret_cast<const char*>(data) + 3, reinterpret_cast<const char*>(data) + split);
    const std::string text(reinterpret_cast<const char*>(data) + split, reinterpret_cast<const char*>(data) + size);

    // Exact-size heap copies, so a read past the NUL is caught.
    std::vector<char> input(text.c_str(), text.c_str() + strlen(text.c_str()) + 1);
    std::vector<char> pattern(format.c_str(), format.c_str() + strlen(format.c_str()) + 1);

    char* end = nullptr;
    tarnlibc::strtoi(input.data(), &end, base, limit, flags);
    if (end < input.data() || end >= input.data() + input.size()) __builtin_trap();

    if (pointersTaken(pattern.data()) > kPointers) return 0;
    const size_t room = input.size() < sizeof(int) ? sizeof(int) : input.size();
    std::vector<std::vector<char>> blocks(kPointers, std::vector<char>(room));
    char* p[kPointers];
    for (size_t i = 0; i < kPointers; ++i) p[i] = blocks[i].data();
    tarnlibc::sscanf(input.data(), pattern.data(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                     p[11], p[12], p[13], p[14], p[15]);
    return 0;
}
