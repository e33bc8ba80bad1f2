// Set-1 scan codes, as the monitor and the page make them, turned into the
// key events QEMU takes over QMP: a key number (set 1, 0xE0-prefixed keys
// as 0x80 + code) going down or up, and Pause, which has no break code, as
// its own key.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tarn {

struct QemuKeyEvent {
    bool pause = false;   // the Pause key (pressed and released at once)
    uint32_t number = 0;  // QEMU's key number, when not pause
    bool down = false;
};

// false, with the reason, when the bytes are not whole key events (a lone
// prefix, a byte no key sends): nothing is then sent at all.
bool keyEventsFromScanCodes(const uint8_t* bytes, size_t count, std::vector<QemuKeyEvent>& events, std::string& error);

}  // namespace tarn
