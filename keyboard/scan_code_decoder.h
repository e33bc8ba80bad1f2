// Turns the keyboard controller's byte stream (scan code set 1 with the 0xE0
// prefix) into key events: follows the prefix, tracks the held modifier
// keys, maps scan codes to key codes and asks the platform for characters.
#pragma once

#include <stdint.h>

#include "keyboard/growable_list.h"
#include "platform/key_info.h"
#include "platform/keys.h"

class ScanCodeDecoder {
public:
    ScanCodeDecoder();
    // Destroys the event queue, not records still queued in it.
    ~ScanCodeDecoder();

    ScanCodeDecoder(const ScanCodeDecoder&) = delete;
    ScanCodeDecoder& operator=(const ScanCodeDecoder&) = delete;

    // Makes the event queue and loads the maps of keyboard type 1.
    void initialize();

    // One byte from the controller; 1 when an event was queued, else 0.
    int decode(uint8_t code);

    // Moves the newest queued event into *out and returns out; null when
    // nothing is queued (out is left as it was).
    KeyInfo* takeEvent(KeyInfo* out);

    // Copy 128 key codes per table; 1 on success, 0 (nothing copied) when
    // either table is missing.
    int loadKeyMaps(TarnAPI::Keys::KeyboardType type);
    int setKeyMaps(const uint32_t* map, const uint32_t* mapE0);

    // Copy 256 bytes per table; 1 on success, 0 (nothing copied) when either
    // table is missing.
    int loadKeyTopMaps(TarnAPI::Keys::KeyboardType type);
    int setKeyTopMaps(const uint8_t* topMap, const uint8_t* topMapShift);

    // Fills keycode and modifiers from a character-style code.
    void keyInfoFromCode(uint8_t code, uint8_t modifiers, KeyInfo* out);

    static constexpr int kScanCodes = 128;
    static constexpr int kKeyTopSize = 256;

private:
    static constexpr uint8_t kPrefixE0 = 0xE0;
    static constexpr uint8_t kAcknowledge = 0xFA;
    static constexpr uint8_t kReleaseBit = 0x80;

    void trackModifier(uint32_t key, bool pressed);
    uint32_t heldBit() const;

    uint8_t e0Prefix;
    uint8_t shiftHeld;
    uint8_t altHeld;
    uint8_t ctrlHeld;
    uint8_t winHeld;
    uint8_t menuHeld;
    uint32_t keyMap[kScanCodes];
    uint32_t keyMapE0[kScanCodes];
    uint8_t keyTopMap[kKeyTopSize];
    uint8_t keyTopMapShift[kKeyTopSize];
    GrowableList<KeyInfo*>* eventQueue;
};
