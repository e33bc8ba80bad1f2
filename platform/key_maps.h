// The key maps of keyboard type 1 (US 104-key, scan code set 1) behind
// TarnAPI::Keys, and the reverse look-ups the machine's keyboard controller
// uses to turn key names and text into scan codes.
#pragma once

#include <stdint.h>

#include "platform/keys.h"

namespace tarn {
namespace keymaps {

// Where a key sits on the type 1 keyboard: its set-1 make code (the break
// code is code | 0x80) and whether it is sent behind the 0xE0 prefix.
struct ScanCodePlace {
    uint8_t code;
    bool e0;
};

// The place of a key code (Windows virtual-key number); false for a key the
// keyboard does not have. A key code on both tables (Enter) answers the main
// block's key.
bool scanCodeOf(uint32_t keycode, ScanCodePlace* out);

// The key that types character c on the type 1 layout and whether Shift
// must be held for it; false when no key types it. Keys of the main block
// are preferred to the keypad.
bool keyForChar(char c, uint32_t* keycode, bool* shift);

}  // namespace keymaps
}  // namespace tarn
