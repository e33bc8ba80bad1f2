/*
 * Turns the text of a monitor command into words and range-checked numbers. The thread, 32-bit and
 * whole-second parsers go through parseNumber, which accepts a text only when it is a number to
 * its last character; the decimal one checks the characters itself before strtod.
 */
#include "machine/monitor/monitor_arguments.h"

#include <errno.h>
#include <stdlib.h>

namespace tarn {

// A quote counts only at the start of a word: ab"c d" gives ab"c and d", while "" gives one empty
// word. On false, args keeps the words found before the open quote.
bool splitArguments(const std::string& line, std::vector<std::string>& args, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    arg += line[i++];
                    continue;
                }
                arg += c;
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') arg += line[i++];
        }
        args.push_back(arg);
    }
    return true;
}

bool parseNumber(const std::string& text, int base, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, base);
    if (*end != 0 || errno != 0 || v < low || v > high) return false;
    out = v;
    return true;
}

bool parseThread(const std::string& text, uint32_t& out) {
    long long v = 0;
    if (!parseNumber(text, 16, 0, 0xFFFFFFFFLL, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseU32(const std::string& text, uint32_t& out) {
    // The low bound lets negatives in: -1 becomes 0xFFFFFFFF.
    long long v = 0;
    if (!parseNumber(text, 0, -0x80000000LL, 0xFFFFFFFFLL, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseSeconds(const std::vector<std::string>& args, size_t index, int& seconds) {
    seconds = kDefaultWaitSeconds;
    if (args.size() <= index) return true;
    long long v = 0;
    if (!parseNumber(args[index], 10, 0, kMaxWaitSeconds, v)) return false;
    seconds = static_cast<int>(v);
    return true;
}

bool parseDecimalSeconds(const std::string& text, double& seconds) {
    // strtod alone would also take signs, exponents, hex, inf and nan. A second point, as in
    // 1.2.3, passes here but stops strtod early, so the end check refuses it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    seconds = strtod(text.c_str(), &end);
    return *end == 0 && errno == 0 && seconds >= 0 && seconds <= kMaxWaitSeconds;
}

}  // namespace tarn
