#include "machine/qemu_pc/key_events.h"

#include <stdio.h>
#include <string.h>

namespace tarn {

namespace {

constexpr uint8_t kExtended = 0xE0;
constexpr uint8_t kBreak = 0x80;
const uint8_t kPauseBytes[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
// The keyboard's fake shifts around Print Screen and the keypad keys: QEMU
// adds them itself for the key they belong to.
constexpr uint8_t kFakeShift = 0x2A;

std::string byteAt(const uint8_t* bytes, size_t i) {
    char text[48];
    snprintf(text, sizeof text, "no key sends %02x at byte %zu", bytes[i], i + 1);
    return text;
}

}  // namespace

bool keyEventsFromScanCodes(const uint8_t* bytes, size_t count, std::vector<QemuKeyEvent>& events, std::string& error) {
    std::vector<QemuKeyEvent> out;
    for (size_t i = 0; i < count;) {
        if (count - i >= sizeof kPauseBytes && memcmp(bytes + i, kPauseBytes, sizeof kPauseBytes) == 0) {
            QemuKeyEvent e;
            e.pause = true;
            e.down = true;
            out.push_back(e);
            i += sizeof kPauseBytes;
            continue;
        }
        const bool extended = bytes[i] == kExtended;
        if (extended && i + 1 == count) {
            error = "a lone E0 prefix at the end";
            return false;
        }
        const uint8_t code = extended ? bytes[i + 1] : bytes[i];
        const uint8_t key = code & ~kBreak;
        // Plain keys go up to F12 (0x58); a prefix after E0 is no key either.
        if (key == 0 || (!extended && key > 0x58) || (extended && (code == kExtended || code == 0xE1))) {
            error = byteAt(bytes, extended ? i + 1 : i);
            return false;
        }
        i += extended ? 2 : 1;
        if (extended && key == kFakeShift) continue;
        QemuKeyEvent e;
        e.number = extended ? 0x80u | key : key;
        e.down = (code & kBreak) == 0;
        out.push_back(e);
    }
    events.insert(events.end(), out.begin(), out.end());
    return true;
}

}  // namespace tarn
