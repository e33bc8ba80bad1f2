/*
 * Pins down the keyboard tables and the functions built on them, in both directions. Forward, a
 * scan code with or without the E0 prefix gives a key code, and a key code with its modifiers
 * gives a character or nothing. Backward, a key code gives its scan code and a character gives the
 * key and Shift state that type it.
 */
#include "platform/key_maps.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace {

using namespace TarnAPI::Keys;

TEST(KeyMaps, OnlyTypeOneHasMaps) {
    EXPECT_NE(GetKeyMap(KEYBOARD_TYPE_1), nullptr);
    EXPECT_NE(GetKeyMapE0(KEYBOARD_TYPE_1), nullptr);
    EXPECT_NE(GetKeyTopMap(KEYBOARD_TYPE_1), nullptr);
    EXPECT_NE(GetKeyTopMapS(KEYBOARD_TYPE_1), nullptr);
    // A value that is not the supported type; the lookups must answer it with null, not with some
    // default table.
    const auto other = static_cast<KeyboardType>(2);
    EXPECT_EQ(GetKeyMap(other), nullptr);
    EXPECT_EQ(GetKeyMapE0(other), nullptr);
    EXPECT_EQ(GetKeyTopMap(other), nullptr);
    EXPECT_EQ(GetKeyTopMapS(other), nullptr);
}

TEST(KeyMaps, ScanCodesOfTheUsLayout) {
    // Each row names the table, the scan code and the key code expected there. An expected 0 means
    // the code stands for no key. The same scan code can mean different keys in the two tables:
    // 0x48 is 0x26 behind E0, while the plain table has the keypad key 0x68 there.
    const struct {
        bool e0;
        uint8_t scan;
        uint32_t key;
    } cases[] = {
        {false, 0x01, 0x1B}, {false, 0x02, '1'},  {false, 0x0B, '0'},  {false, 0x0C, 0xBD}, {false, 0x0D, 0xBB},
        {false, 0x0E, 0x08}, {false, 0x0F, 0x09}, {false, 0x10, 'Q'},  {false, 0x19, 'P'},  {false, 0x1C, 0x0D},
        {false, 0x1E, 'A'},  {false, 0x26, 'L'},  {false, 0x2C, 'Z'},  {false, 0x32, 'M'},  {false, 0x35, 0xBF},
        {false, 0x39, 0x20}, {false, 0x3B, 0x70}, {false, 0x44, 0x79}, {false, 0x57, 0x7A}, {false, 0x58, 0x7B},
        {false, 0x47, 0x67}, {false, 0x52, 0x60}, {false, 0x53, 0x6E}, {false, 0x37, 0x6A}, {false, 0x4A, 0x6D},
        {false, 0x4E, 0x6B}, {false, 0x2A, 0xA0}, {false, 0x36, 0xA1}, {false, 0x1D, 0xA2}, {false, 0x38, 0xA4},
        {true, 0x1D, 0xA3},  {true, 0x38, 0xA5},  {true, 0x5B, 0x5B},  {true, 0x5C, 0x5C},  {true, 0x5D, 0x5D},
        {true, 0x48, 0x26},  {true, 0x50, 0x28},  {true, 0x4B, 0x25},  {true, 0x4D, 0x27},  {true, 0x47, 0x24},
        {true, 0x4F, 0x23},  {true, 0x49, 0x21},  {true, 0x51, 0x22},  {true, 0x52, 0x2D},  {true, 0x53, 0x2E},
        {true, 0x35, 0x6F},  {true, 0x1C, 0x0D},  {true, 0x2A, 0},     {true, 0x36, 0},  // the fake Shifts around grey keys
        {false, 0x61, 0},    {true, 0x1E, 0},
    };
    for (const auto& c : cases) {
        const uint32_t* map = c.e0 ? GetKeyMapE0(KEYBOARD_TYPE_1) : GetKeyMap(KEYBOARD_TYPE_1);
        // The cast to int makes the scan code print as a number; a uint8_t would print as a
        // character.
        EXPECT_EQ(map[c.scan], c.key) << (c.e0 ? "E0 " : "") << std::hex << int(c.scan);
    }
    // Every key code fits one byte.
    for (int i = 0; i < 128; ++i) {
        // Indexes stop at 127 because the top bit of a scan code marks a release and is no part of
        // the key's place.
        EXPECT_LE(GetKeyMap(KEYBOARD_TYPE_1)[i], 0xFFu);
        EXPECT_LE(GetKeyMapE0(KEYBOARD_TYPE_1)[i], 0xFFu);
    }
}

TEST(KeyMaps, CharactersFollowShiftAndVanishUnderCtrlAltWin) {
    const uint8_t* top = GetKeyTopMap(KEYBOARD_TYPE_1);
    const uint8_t* topS = GetKeyTopMapS(KEYBOARD_TYPE_1);
    // yields is the expected answer of IsToChar, and c is compared only when that is 1. A release
    // yields the character too, as the 'A' row with KEYMOD_UP shows. The key 0x141 has the low
    // byte 0x41, which is 'A', so cutting it down to a byte instead of checking its range would
    // wrongly give a character.
    const struct {
        uint32_t key;
        uint32_t modifiers;
        int yields;
        int8_t c;
    } cases[] = {
        {'A', KEYMOD_DOWN, 1, 'a'},
        {'A', KEYMOD_DOWN | KEYMOD_SHIFT, 1, 'A'},
        {'A', KEYMOD_UP, 1, 'a'},
        {'2', KEYMOD_DOWN | KEYMOD_SHIFT, 1, '@'},
        {0xDE, KEYMOD_DOWN | KEYMOD_SHIFT, 1, '"'},
        {0xDC, KEYMOD_DOWN, 1, '\\'},
        {0x20, KEYMOD_DOWN | KEYMOD_SHIFT, 1, ' '},
        {0x0D, KEYMOD_DOWN, 1, '\r'},
        {0x08, KEYMOD_DOWN, 1, '\b'},
        {0x09, KEYMOD_DOWN, 1, '\t'},
        {0x67, KEYMOD_DOWN, 1, '7'},
        {0x6F, KEYMOD_DOWN, 1, '/'},
        {'A', KEYMOD_DOWN | KEYMOD_MENU, 1, 'a'},
        {'A', KEYMOD_DOWN | KEYMOD_CTRL, 0, 0},
        {'A', KEYMOD_DOWN | KEYMOD_ALT, 0, 0},
        {'A', KEYMOD_DOWN | KEYMOD_WIN, 0, 0},
        {0xA0, KEYMOD_DOWN | KEYMOD_SHIFT, 0, 0},
        {0x26, KEYMOD_DOWN, 0, 0},
        {0x1B, KEYMOD_DOWN, 0, 0},
        {0x70, KEYMOD_DOWN, 0, 0},
        {0x141, KEYMOD_DOWN, 0, 0},  // beyond the maps
    };
    for (const auto& c : cases) {
        const KeyInfo info = {c.key, c.modifiers, 0};
        EXPECT_EQ(IsToChar(info, top, topS), c.yields) << std::hex << c.key << " " << c.modifiers;
        if (c.yields == 1) {
            EXPECT_EQ(ToChar(info, top, topS), c.c) << std::hex << c.key;
        }
    }
    const KeyInfo a = {'A', KEYMOD_DOWN, 0};
    // With either of the two character tables missing there is no character, even for a key that
    // has one.
    EXPECT_EQ(IsToChar(a, nullptr, topS), 0);
    EXPECT_EQ(IsToChar(a, top, nullptr), 0);
}

TEST(KeyMaps, ReverseLookupsForTheController) {
    // Enter sits at 0x1C in both tables, and the place without the prefix is the one expected.
    // 0x26 and 0x68 share the code 0x48, so the e0 flag alone tells them apart.
    const struct {
        uint32_t key;
        uint8_t code;
        bool e0;
    } places[] = {{'H', 0x23, false}, {0x0D, 0x1C, false}, {0x26, 0x48, true}, {0xA5, 0x38, true}, {0x68, 0x48, false}};
    for (const auto& p : places) {
        tarn::keymaps::ScanCodePlace place = {0, false};
        ASSERT_TRUE(tarn::keymaps::scanCodeOf(p.key, &place)) << std::hex << p.key;
        EXPECT_EQ(place.code, p.code);
        EXPECT_EQ(place.e0, p.e0);
    }
    tarn::keymaps::ScanCodePlace place;
    // Unused table entries hold 0, so a search for key 0 would hit the first of them unless it is
    // refused.
    EXPECT_FALSE(tarn::keymaps::scanCodeOf(0, &place));
    EXPECT_FALSE(tarn::keymaps::scanCodeOf(0xE7, &place));
    EXPECT_FALSE(tarn::keymaps::scanCodeOf(0x1234, &place));

    // The key is the unshifted one: '!' comes back as '1' with Shift, and 'H' differs from 'h' in
    // the Shift flag alone.
    const struct {
        char c;
        uint32_t key;
        bool shift;
    } chars[] = {{'h', 'H', false}, {'H', 'H', true},   {'1', '1', false}, {'!', '1', true},   {'*', '8', true},
                 {'+', 0xBB, true}, {' ', 0x20, false}, {'~', 0xC0, true}, {'\r', 0x0D, false}};
    for (const auto& c : chars) {
        // Both results are cleared for each row, so a lookup that leaves one unwritten cannot pass
        // on the previous row's value.
        uint32_t key = 0;
        bool shift = false;
        ASSERT_TRUE(tarn::keymaps::keyForChar(c.c, &key, &shift)) << c.c;
        EXPECT_EQ(key, c.key) << c.c;
        EXPECT_EQ(shift, c.shift) << c.c;
    }
    uint32_t key;
    bool shift;
    // Neither NUL nor a byte above the ASCII range can be typed.
    EXPECT_FALSE(tarn::keymaps::keyForChar('\0', &key, &shift));
    EXPECT_FALSE(tarn::keymaps::keyForChar(static_cast<char>(0xE9), &key, &shift));
}

}  // namespace
