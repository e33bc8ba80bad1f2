// Random formats for vsprintf over a fixed set of arguments: nothing may be
// written outside the buffers. The harness gives the k-th directive the
// k-th argument of the set, turning its conversion letter into one of that
// argument's type, and sizes the output buffer for the widths it allows.
// The bounded formatter and the limited number writers are run on
// exact-size buffers as well.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "libc/format.h"

namespace {

enum class Kind { Int, Unsigned, Double, String, Char };

constexpr Kind kKinds[] = {Kind::Int,    Kind::String, Kind::Double,   Kind::Unsigned, Kind::Int,    Kind::Double,
                           Kind::String, Kind::Char,   Kind::Unsigned, Kind::Double,   Kind::String, Kind::Int};
constexpr size_t kArguments = sizeof kKinds / sizeof kKinds[0];
constexpr int kMaxField = 2000;
// The longest text a directive gives beyond its width: a sign, ten integer
// digits, a point, nine fraction digits, or the longest string argument.
constexpr size_t kDirectiveSlack = 64;

const char* lettersOf(Kind kind) {
    switch (kind) {
    case Kind::Int: return "di";
    case Kind::Unsigned: return "uoxX";
    case Kind::Double: return "f";
    case Kind::String: return "s";
    case Kind::Char: return "c";
    }
    return "d";
}

bool isConversion(char c) { return c != '\0' && strchr("diuoxXfsc%", c) != nullptr; }

// Rewrites format in place so that its directives match the argument set;
// returns false when its fields are too wide. Stops the format after the
// last argument's directive.
bool fitToArguments(std::string& format) {
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // Every digit of a directive extends its width, or its precision
        // after a '.', whatever lies between them.
        long width = 0, precision = 0;
        bool inPrecision = false;
        size_t j = i + 1;
        for (; j < format.size() && !isConversion(format[j]); ++j) {
            const char c = format[j];
            if (c == '.') inPrecision = true;
            if (c >= '0' && c <= '9') {
                long& field = inPrecision ? precision : width;
                field = field * 10 + (c - '0');
                if (field > kMaxField) return false;
            }
        }
        if (j == format.size()) break;
        if (format[j] == '%') {
            i = j;
            continue;
        }
        if (used == kArguments) {
            format.resize(i);
            break;
        }
        const char* letters = lettersOf(kKinds[used]);
        if (strchr(letters, format[j]) == nullptr)
            format[j] = letters[static_cast<unsigned char>(format[j]) % strlen(letters)];
        ++used;
        i = j;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string format(reinterpret_cast<const char*>(data) + 2, reinterpret_cast<const char*>(data) + size);
    format.resize(strlen(format.c_str()));
    if (!fitToArguments(format)) return 0;

    const size_t bound = format.size() + (kArguments + 1) * (kMaxField + kDirectiveSlack) + 1;
    std::vector<char> out(bound);
    const double nan = __builtin_nan("");
    const int written = tarnlibc::sprintf(out.data(), format.c_str(), -42, "word", -1.25, 0xFFFFFFFFu, INT_MIN, 1e12,
                                          static_cast<const char*>(nullptr), 'A', 8u, nan, "", INT_MAX);
    if (written < 0 || static_cast<size_t>(written) >= bound || out[written] != '\0') __builtin_trap();

    // The bounded formatter keeps to a buffer of the size it is given.
    const size_t capacity = data[0] % 64;
    std::vector<char> small(capacity == 0 ? 1 : capacity);
    const int full = tarnlibc::snprintf(capacity == 0 ? nullptr : small.data(), capacity, format.c_str(), -42, "word",
                                        -1.25, 0xFFFFFFFFu, INT_MIN, 1e12, static_cast<const char*>(nullptr), 'A', 8u,
                                        nan, "", INT_MAX);
    if (full != written) __builtin_trap();

    // The limited number writers: bufsize characters and the NUL.
    const int bufsize = data[1] % 40;
    std::vector<char> number(static_cast<size_t>(bufsize) + 1);
    const unsigned base = data[0] % 40;
    const int value = static_cast<int>(data[0] * 0x01010101u ^ data[1] * 0x9E3779B9u);
    tarnlibc::itosn(number.data(), bufsize, value, data[1] % 50, base, static_cast<char>(data[0] ^ data[1]));
    tarnlibc::uitosn(number.data(), bufsize, static_cast<unsigned>(value), data[0] % 50, base,
                     static_cast<char>(data[1]));
    return 0;
}
