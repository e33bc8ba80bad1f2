/*
 * Recognises one complete scancode line in a raw buffer and turns its hex digits into bytes;
 * whatever does not fit returns false.
 */
#include "machine/monitor/scancode_line.h"

#include <string.h>

namespace tarn {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool parseScancodeLine(const char* text, size_t size, ScancodeLine& line) {
    static constexpr char kWord[] = "scancode";
    constexpr size_t kWordLength = sizeof kWord - 1;
    // The text need not end in a zero byte, so the size is checked before any access.
    if (size <= kWordLength || text[size - 1] != '\n' || memcmp(text, kWord, kWordLength) != 0) return false;
    const char* at = text + kWordLength;
    const char* end = text + size - 1;  // the newline
    // Filled while parsing: after false, line may hold some bytes.
    line.count = 0;
    while (at < end) {
        if (!blank(*at)) return false;  // "scancodex", or digits run together
        while (at < end && blank(*at)) ++at;
        if (at == end) break;
        int value = 0, digits = 0;
        for (int d; at < end && (d = hexDigit(*at)) >= 0; ++at, ++digits) value = value * 16 + d;
        // "1c" gives 1 * 16 + 12 = 28; "01c" has three digits and is refused, as is a seventeenth
        // byte.
        if (digits == 0 || digits > 2 || line.count == ScancodeLine::kMaxBytes) return false;
        line.bytes[line.count++] = static_cast<uint8_t>(value);
    }
    return line.count > 0;
}

}  // namespace tarn
