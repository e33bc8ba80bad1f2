// Keyboard type 1: a US 104-key keyboard sending scan code set 1.
#include "platform/key_maps.h"

namespace {

// Windows virtual-key numbers used by the tables.
// clang-format off
enum : uint8_t {
    // Letters and digits have no name here because their key codes equal their ASCII characters,
    // so the tables write 'A' or '1' directly. Keypad digits and F2 to F10 are reached by adding
    // to the first of their run: VK_F1 + 9 is 0x79, just below VK_F11.
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F11 = 0x7A, VK_F12 = 0x7B,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4, VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};
// clang-format on

constexpr int kScanCodes = 128;
// Size of the key-top maps and the bound that incoming 32-bit key codes are checked against. The
// tables store key codes as uint8_t, so those fit by type.
constexpr int kKeyCodes = 256;

// One table entry: scan code to key code. The scan code must stay below kScanCodes, since fill
// uses it as an index unchecked.
struct Pair {
    uint8_t from;
    uint8_t to;
};

// Scan codes without prefix.
// clang-format off
constexpr Pair kPlainKeys[] = {
    {0x01, VK_ESCAPE},
    {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'},
    {0x07, '6'}, {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'},
    {0x0C, VK_OEM_MINUS}, {0x0D, VK_OEM_PLUS}, {0x0E, VK_BACK}, {0x0F, VK_TAB},
    {0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'},
    {0x15, 'Y'}, {0x16, 'U'}, {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'},
    {0x1A, VK_OEM_4}, {0x1B, VK_OEM_6}, {0x1C, VK_RETURN}, {0x1D, VK_LCONTROL},
    {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'},
    {0x23, 'H'}, {0x24, 'J'}, {0x25, 'K'}, {0x26, 'L'},
    {0x27, VK_OEM_1}, {0x28, VK_OEM_7}, {0x29, VK_OEM_3}, {0x2A, VK_LSHIFT}, {0x2B, VK_OEM_5},
    {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'}, {0x32, 'M'},
    {0x33, VK_OEM_COMMA}, {0x34, VK_OEM_PERIOD}, {0x35, VK_OEM_2}, {0x36, VK_RSHIFT},
    {0x37, VK_MULTIPLY}, {0x38, VK_LMENU}, {0x39, VK_SPACE}, {0x3A, VK_CAPITAL},
    {0x3B, VK_F1 + 0}, {0x3C, VK_F1 + 1}, {0x3D, VK_F1 + 2}, {0x3E, VK_F1 + 3}, {0x3F, VK_F1 + 4},
    {0x40, VK_F1 + 5}, {0x41, VK_F1 + 6}, {0x42, VK_F1 + 7}, {0x43, VK_F1 + 8}, {0x44, VK_F1 + 9},
    {0x45, VK_NUMLOCK}, {0x46, VK_SCROLL},
    {0x47, VK_NUMPAD0 + 7}, {0x48, VK_NUMPAD0 + 8}, {0x49, VK_NUMPAD0 + 9}, {0x4A, VK_SUBTRACT},
    {0x4B, VK_NUMPAD0 + 4}, {0x4C, VK_NUMPAD0 + 5}, {0x4D, VK_NUMPAD0 + 6}, {0x4E, VK_ADD},
    {0x4F, VK_NUMPAD0 + 1}, {0x50, VK_NUMPAD0 + 2}, {0x51, VK_NUMPAD0 + 3},
    {0x52, VK_NUMPAD0 + 0}, {0x53, VK_DECIMAL},
    {0x56, VK_OEM_102},  // the extra key left of Z on ISO keyboards
    {0x57, VK_F11}, {0x58, VK_F12},
};

// Scan codes behind the 0xE0 prefix. E0 2A and E0 36 (the fake Shifts the
// keyboard sends around some grey keys) stay unmapped, so they are no key.
constexpr Pair kE0Keys[] = {
    {0x1C, VK_RETURN},     // keypad Enter
    {0x1D, VK_RCONTROL},
    {0x35, VK_DIVIDE},     // keypad /
    {0x37, VK_SNAPSHOT},   // Print Screen
    {0x38, VK_RMENU},
    {0x47, VK_HOME}, {0x48, VK_UP}, {0x49, VK_PRIOR},
    {0x4B, VK_LEFT}, {0x4D, VK_RIGHT},
    {0x4F, VK_END}, {0x50, VK_DOWN}, {0x51, VK_NEXT},
    {0x52, VK_INSERT}, {0x53, VK_DELETE},
    {0x5B, VK_LWIN}, {0x5C, VK_RWIN}, {0x5D, VK_APPS},
};
// clang-format on

struct KeyMaps {
    // Indexed by scan code; 0 marks a code without a key, which the reverse search in scanCodeOf
    // depends on.
    uint32_t plain[kScanCodes];
    uint32_t e0[kScanCodes];
};

// N is deduced from the pair table, so a new entry needs no count changed. Scan codes not listed
// keep their 0, and of two entries for one code the later wins.
template <int N>
constexpr void fill(uint32_t* table, const Pair (&pairs)[N]) {
    for (int i = 0; i < N; ++i) table[pairs[i].from] = pairs[i].to;
}

constexpr KeyMaps makeKeyMaps() {
    KeyMaps maps{};
    fill(maps.plain, kPlainKeys);
    fill(maps.e0, kE0Keys);
    return maps;
}

// Built at compile time, so the maps are ready before any run-time initialiser, and an index
// outside a table stops the build. The getters hand out pointers into this object; callers must
// not free them.
constexpr KeyMaps kKeyMaps = makeKeyMaps();

// Characters of the keys that have one, without and with Shift.
struct KeyTop {
    uint8_t keycode;
    char plain;
    char shifted;
};

// clang-format off
constexpr KeyTop kKeyTops[] = {
    {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'}, {VK_RETURN, '\r', '\r'}, {VK_SPACE, ' ', ' '},
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'},
    {'5', '5', '%'}, {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('},
    {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
    {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
    {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'}, {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'},
    {VK_OEM_7, '\'', '"'}, {VK_OEM_102, '\\', '|'},
    {VK_NUMPAD0 + 0, '0', '0'}, {VK_NUMPAD0 + 1, '1', '1'}, {VK_NUMPAD0 + 2, '2', '2'},
    {VK_NUMPAD0 + 3, '3', '3'}, {VK_NUMPAD0 + 4, '4', '4'}, {VK_NUMPAD0 + 5, '5', '5'},
    {VK_NUMPAD0 + 6, '6', '6'}, {VK_NUMPAD0 + 7, '7', '7'}, {VK_NUMPAD0 + 8, '8', '8'},
    {VK_NUMPAD0 + 9, '9', '9'},
    {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'}, {VK_SUBTRACT, '-', '-'},
    {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},
};
// clang-format on

struct KeyTopMaps {
    // Indexed by key code; 0 means the key types nothing.
    uint8_t plain[kKeyCodes];
    uint8_t shifted[kKeyCodes];
};

constexpr KeyTopMaps makeKeyTopMaps() {
    KeyTopMaps maps{};
    for (const KeyTop& top : kKeyTops) {
        maps.plain[top.keycode] = static_cast<uint8_t>(top.plain);
        maps.shifted[top.keycode] = static_cast<uint8_t>(top.shifted);
    }
    // Letters are computed instead of listed: key code 0x43 gets 'c' (0x63) in the plain map and
    // 'C' (0x43) in the shifted one.
    for (int letter = 'A'; letter <= 'Z'; ++letter) {
        maps.plain[letter] = static_cast<uint8_t>(letter - 'A' + 'a');
        maps.shifted[letter] = static_cast<uint8_t>(letter);
    }
    return maps;
}

constexpr KeyTopMaps kKeyTopMaps = makeKeyTopMaps();

// The range 0x60 to 0x6F holds the keypad's digits and operators. Keypad Enter shares VK_RETURN
// and so counts as main block.
bool isKeypad(uint32_t keycode) { return keycode >= VK_NUMPAD0 && keycode <= VK_DIVIDE; }

// Held keys after which a key no longer types its character.
constexpr uint32_t kNoCharacterBits = KEYMOD_CTRL | KEYMOD_ALT | KEYMOD_WIN;

// Only the Shift bit picks the map; Caps Lock has no influence here.
const uint8_t* topMapFor(const KeyInfo& info, const uint8_t* keyTopMap, const uint8_t* keyTopMapShift) {
    return (info.modifiers & KEYMOD_SHIFT) ? keyTopMapShift : keyTopMap;
}

}  // namespace

namespace TarnAPI {
namespace Keys {

const uint32_t* GetKeyMap(KeyboardType type) { return type == KEYBOARD_TYPE_1 ? kKeyMaps.plain : nullptr; }

const uint32_t* GetKeyMapE0(KeyboardType type) { return type == KEYBOARD_TYPE_1 ? kKeyMaps.e0 : nullptr; }

const uint8_t* GetKeyTopMap(KeyboardType type) { return type == KEYBOARD_TYPE_1 ? kKeyTopMaps.plain : nullptr; }

const uint8_t* GetKeyTopMapS(KeyboardType type) { return type == KEYBOARD_TYPE_1 ? kKeyTopMaps.shifted : nullptr; }

// Judges the key by its code and held modifiers. KEYMOD_DOWN and KEYMOD_UP are not looked at, so a
// release answers like a press and the caller has to tell them apart.
int IsToChar(KeyInfo info, const uint8_t* keyTopMap, const uint8_t* keyTopMapShift) {
    if (keyTopMap == nullptr || keyTopMapShift == nullptr) return 0;
    // Must come before the look-up below, which indexes a 256-byte map with this value.
    if (info.keycode >= static_cast<uint32_t>(kKeyCodes)) return 0;
    if (info.modifiers & kNoCharacterBits) return 0;
    return topMapFor(info, keyTopMap, keyTopMapShift)[info.keycode] != 0 ? 1 : 0;
}

// Gives 0 when the key has no character. With Shift held, key code '2' yields '@'; with Ctrl held
// as well it yields 0.
int8_t ToChar(KeyInfo info, const uint8_t* keyTopMap, const uint8_t* keyTopMapShift) {
    if (IsToChar(info, keyTopMap, keyTopMapShift) != 1) return 0;
    return static_cast<int8_t>(topMapFor(info, keyTopMap, keyTopMapShift)[info.keycode]);
}

}  // namespace Keys
}  // namespace TarnAPI

namespace tarn {
namespace keymaps {

bool scanCodeOf(uint32_t keycode, ScanCodePlace* out) {
    // Unused map entries hold 0, so a search for key code 0 would wrongly find scan code 0x00. On
    // false, *out is left untouched.
    if (keycode == 0 || keycode >= static_cast<uint32_t>(kKeyCodes)) return false;
    // Searching the plain table first is what makes VK_RETURN answer 0x1C without prefix and not
    // the keypad's E0 1C.
    for (int code = 0; code < kScanCodes; ++code) {
        if (kKeyMaps.plain[code] == keycode) {
            *out = {static_cast<uint8_t>(code), false};
            return true;
        }
    }
    for (int code = 0; code < kScanCodes; ++code) {
        if (kKeyMaps.e0[code] == keycode) {
            *out = {static_cast<uint8_t>(code), true};
            return true;
        }
    }
    return false;
}

// Searches the key-top maps backwards; the outputs are written only on success. Enter is stored as
// '\r', so '\n' finds no key.
bool keyForChar(char c, uint32_t* keycode, bool* shift) {
    const uint8_t wanted = static_cast<uint8_t>(c);
    // 0 is the mark of a key without a character and would match the first such key.
    if (wanted == 0) return false;
    // Main block without Shift, main block with Shift, then the keypad.
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t* map = pass == 1 ? kKeyTopMaps.shifted : kKeyTopMaps.plain;
        // Within a pass the lowest key code wins: a backslash gives VK_OEM_5 (0xDC), not
        // VK_OEM_102 (0xE2).
        for (uint32_t key = 1; key < static_cast<uint32_t>(kKeyCodes); ++key) {
            // Passes 0 and 1 skip keypad keys, pass 2 skips the others. For '*', pass 0 finds
            // nothing and pass 1 stops at '8' with Shift, so the keypad's VK_MULTIPLY is not
            // chosen.
            if (isKeypad(key) != (pass == 2) || map[key] != wanted) continue;
            *keycode = key;
            *shift = pass == 1;
            return true;
        }
    }
    return false;
}

}  // namespace keymaps
}  // namespace tarn
