// A key's monitor line read in one piece: "scancode HH HH...\n", nothing
// before it or after it, each byte one or two hex digits. Such a line is
// the whole of a typed key from a test or a remote keyboard, so the monitor
// takes it straight from the client's read to the keyboard controller:
// no line queue, no argument vector, no allocation, while the key's
// interrupt is waiting to go out. Any other text (more lines, a partial
// line, another spelling of the same bytes) goes the general way and gets
// the same answer there.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarn {

struct ScancodeLine {
    static constexpr size_t kMaxBytes = 16;
    uint8_t bytes[kMaxBytes];
    size_t count = 0;
};

// true when text is exactly one such line (its newline last); line holds
// its bytes then.
bool parseScancodeLine(const char* text, size_t size, ScancodeLine& line);

}  // namespace tarn
