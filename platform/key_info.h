// One key event as the keyboard server produces and sends it.
#pragma once

#include <stdint.h>

struct KeyInfo {
    uint32_t keycode;    // Windows virtual-key number, 0..255
    uint32_t modifiers;  // KEYMOD_ bits
    uint32_t charcode;   // character, sign-extended from 8 bits; valid with KEYMOD_CHAR
};

enum : uint32_t {
    KEYMOD_DOWN = 0x01,
    KEYMOD_UP = 0x02,
    KEYMOD_SHIFT = 0x04,
    KEYMOD_ALT = 0x08,
    KEYMOD_CTRL = 0x10,
    KEYMOD_WIN = 0x20,
    KEYMOD_MENU = 0x40,
    KEYMOD_CHAR = 0x80,
};
