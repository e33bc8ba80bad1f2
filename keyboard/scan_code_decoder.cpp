#include "keyboard/scan_code_decoder.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Key codes of the modifier keys (Windows virtual-key numbering).
enum : uint32_t {
    KEY_LSHIFT = 0xA0,
    KEY_RSHIFT = 0xA1,
    KEY_LCTRL = 0xA2,
    KEY_RCTRL = 0xA3,
    KEY_LALT = 0xA4,
    KEY_RALT = 0xA5,
    KEY_LWIN = 0x5B,
    KEY_RWIN = 0x5C,
    KEY_MENU = 0x5D,
};

constexpr int32_t kQueueCapacity = 5;
constexpr int32_t kQueueGrowth = 5;

}  // namespace

ScanCodeDecoder::ScanCodeDecoder()
    : e0Prefix(0), shiftHeld(0), altHeld(0), ctrlHeld(0), winHeld(0), menuHeld(0), eventQueue(nullptr) {
    // Without maps from the platform every scan code yields no event.
    memset(keyMap, 0, sizeof keyMap);
    memset(keyMapE0, 0, sizeof keyMapE0);
    memset(keyTopMap, 0, sizeof keyTopMap);
    memset(keyTopMapShift, 0, sizeof keyTopMapShift);
}

ScanCodeDecoder::~ScanCodeDecoder() { delete eventQueue; }

void ScanCodeDecoder::initialize() {
    eventQueue = new GrowableList<KeyInfo*>(kQueueCapacity, kQueueGrowth);
    loadKeyMaps(TarnAPI::Keys::KEYBOARD_TYPE_1);
    loadKeyTopMaps(TarnAPI::Keys::KEYBOARD_TYPE_1);
}

int ScanCodeDecoder::decode(uint8_t code) {
    if (code == kPrefixE0) {
        e0Prefix = 1;
        return 0;
    }
    // 0xFA has the release bit set, so without this test it would be handled as the release of
    // scan code 0x7A.
    if (code == kAcknowledge) return 0;

    const bool pressed = (code & kReleaseBit) == 0;
    const uint32_t base = pressed ? KEYMOD_DOWN : KEYMOD_UP;
    // The low seven bits pick the table entry, so 0x1E is the press of entry 30 and 0x9E is its
    // release.
    const uint8_t index = code & 0x7F;

    uint32_t key;
    if (e0Prefix) {
        // The prefix covers one key only; left set, it would send later keys to the wrong table.
        e0Prefix = 0;
        key = keyMapE0[index] & 0xFF;
    } else {
        key = keyMap[index] & 0xFF;
    }

    // The flags change before the event is built, so a Shift press already carries KEYMOD_SHIFT
    // and its release does not.
    trackModifier(key, pressed);
    if (key == 0) return 0;
    if (eventQueue == nullptr) return 0;  // not initialized: nowhere to queue

    // The queue holds only the pointer; takeEvent() releases the record with free(), so it has to
    // come from malloc().
    KeyInfo* event = static_cast<KeyInfo*>(malloc(sizeof(KeyInfo)));
    if (event == nullptr) return 0;
    event->keycode = key;
    event->modifiers = base | heldBit();
    event->charcode = 0;

    if (TarnAPI::Keys::IsToChar(*event, keyTopMap, keyTopMapShift) == 1) {
        const int8_t c = TarnAPI::Keys::ToChar(*event, keyTopMap, keyTopMapShift);
        event->modifiers |= KEYMOD_CHAR;
        // The character is signed, so widening copies its top bit: 0x61 stays 0x61, but 0xE0
        // becomes 0xFFFFFFE0.
        event->charcode = static_cast<uint32_t>(static_cast<int32_t>(c));
    }

    eventQueue->add(event);
    return 1;
}

KeyInfo* ScanCodeDecoder::takeEvent(KeyInfo* out) {
    if (eventQueue == nullptr) return nullptr;
    // On an empty queue this asks for index -1, for which removeAt() returns null.
    KeyInfo* event = eventQueue->removeAt(eventQueue->size() - 1);
    if (event == nullptr) return nullptr;
    out->keycode = event->keycode;
    out->modifiers = event->modifiers;
    out->charcode = event->charcode;
    free(event);
    return out;
}

int ScanCodeDecoder::loadKeyMaps(TarnAPI::Keys::KeyboardType type) {
    return setKeyMaps(TarnAPI::Keys::GetKeyMap(type), TarnAPI::Keys::GetKeyMapE0(type));
}

int ScanCodeDecoder::setKeyMaps(const uint32_t* map, const uint32_t* mapE0) {
    if (map == nullptr || mapE0 == nullptr) return 0;
    // Copies 512 bytes, so the source must hold all 128 entries.
    memcpy(keyMap, map, sizeof keyMap);
    memcpy(keyMapE0, mapE0, sizeof keyMapE0);
    return 1;
}

int ScanCodeDecoder::loadKeyTopMaps(TarnAPI::Keys::KeyboardType type) {
    return setKeyTopMaps(TarnAPI::Keys::GetKeyTopMap(type), TarnAPI::Keys::GetKeyTopMapS(type));
}

int ScanCodeDecoder::setKeyTopMaps(const uint8_t* topMap, const uint8_t* topMapShift) {
    if (topMap == nullptr || topMapShift == nullptr) return 0;
    memcpy(keyTopMap, topMap, sizeof keyTopMap);
    memcpy(keyTopMapShift, topMapShift, sizeof keyTopMapShift);
    return 1;
}

void ScanCodeDecoder::keyInfoFromCode(uint8_t code, uint8_t modifiers, KeyInfo* out) {
    out->modifiers = modifiers;
    uint32_t key = code;
    switch (code) {
    case 1: key = 8; break;     // Backspace
    case 3: key = 13; break;    // Enter
    case 21: key = 103; break;  // keypad 7
    case 22: key = 104; break;  // keypad 8
    case 23: key = 105; break;  // keypad 9
    case 24: key = 109; break;  // keypad minus
    case 25: key = 100; break;  // keypad 4
    case 26: key = 101; break;  // keypad 5
    case 27: key = 102; break;  // keypad 6
    case 28: key = 107; break;  // keypad plus
    case 29: key = 97; break;   // keypad 1
    case 30: key = 98; break;   // keypad 2
    case 31: key = 99; break;   // keypad 3
    case 33:
    case 46: key = 110; break;  // keypad decimal point
    case 47: key = 111; break;  // keypad divide
    default:
        if (code >= 'a' && code <= 'z') key = code - 32u;
        break;
    }
    out->keycode = key;
}

void ScanCodeDecoder::trackModifier(uint32_t key, bool pressed) {
    const uint8_t state = pressed ? 1 : 0;
    switch (key) {
    case KEY_LSHIFT:
    case KEY_RSHIFT: shiftHeld = state; break;
    case KEY_LCTRL:
    case KEY_RCTRL: ctrlHeld = state; break;
    case KEY_LALT:
    case KEY_RALT: altHeld = state; break;
    case KEY_LWIN:
    case KEY_RWIN: winHeld = state; break;
    case KEY_MENU: menuHeld = state; break;
    default: break;
    }
}

// The one held-key bit an event carries, by priority Shift, Ctrl, Alt,
// Windows, Menu.
uint32_t ScanCodeDecoder::heldBit() const {
    // With Shift and Ctrl both down, only KEYMOD_SHIFT is returned.
    if (shiftHeld) return KEYMOD_SHIFT;
    if (ctrlHeld) return KEYMOD_CTRL;
    if (altHeld) return KEYMOD_ALT;
    if (winHeld) return KEYMOD_WIN;
    if (menuHeld) return KEYMOD_MENU;
    return 0;
}
