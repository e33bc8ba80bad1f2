// Key maps: scan code to key code, and key-top maps for characters.
#pragma once

#include <stdint.h>

#include "platform/key_info.h"

namespace TarnAPI {
namespace Keys {

enum KeyboardType {
    KEYBOARD_TYPE_1 = 1,  // US 104-key layout
};

// 128 key codes indexed by set-1 scan code 0x00..0x7F, or null for an
// unknown keyboard type.
const uint32_t* GetKeyMap(KeyboardType type);
const uint32_t* GetKeyMapE0(KeyboardType type);

// 256-byte key-top maps indexed by key code, or null.
const uint8_t* GetKeyTopMap(KeyboardType type);
const uint8_t* GetKeyTopMapS(KeyboardType type);

// 1 when the key yields a character.
int IsToChar(KeyInfo info, const uint8_t* keyTopMap, const uint8_t* keyTopMapShift);
// That character.
int8_t ToChar(KeyInfo info, const uint8_t* keyTopMap, const uint8_t* keyTopMapShift);

}  // namespace Keys
}  // namespace TarnAPI
