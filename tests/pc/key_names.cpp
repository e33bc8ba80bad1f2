/*
 * Translates characters into key names by fixed rules for letters and digits and by two constant
 * tables for the rest, and splits a joined combination into its keys. Neither function keeps
 * state, and both list the keys in the order they are named, with "shift" first for a shifted
 * character.
 */
#include "tests/pc/key_names.h"

#include <string.h>

namespace tarntest {

namespace {

// Characters that are not letters or digits: the key, and the character
// the same key gives with Shift.
struct SymbolKey {
    char plain;
    // 0 when Shift gives no separate character, as for space and Enter.
    char shifted;
    const char* qcode;
};

const SymbolKey kSymbolKeys[] = {
    {' ', 0, "spc"},
    {'\n', 0, "ret"},
    {'-', '_', "minus"},
    {'=', '+', "equal"},
    {'[', '{', "bracket_left"},
    {']', '}', "bracket_right"},
    {'\\', '|', "backslash"},
    {';', ':', "semicolon"},
    {'\'', '"', "apostrophe"},
    {'`', '~', "grave_accent"},
    {',', '<', "comma"},
    {'.', '>', "dot"},
    {'/', '?', "slash"},
};

// The characters Shift gives on the digit row, '1' to '0'.
const char kShiftedDigits[] = "!@#$%^&*()";

}  // namespace

std::vector<std::string> keysForCharacter(char c) {
    if (c >= 'a' && c <= 'z') return {std::string(1, c)};
    if (c >= 'A' && c <= 'Z') return {"shift", std::string(1, static_cast<char>(c - 'A' + 'a'))};
    if (c >= '0' && c <= '9') return {std::string(1, c)};
    // strchr also finds the string's terminating zero, so without this check a zero character
    // would count as index 10.
    if (c != 0) {
        if (const char* at = strchr(kShiftedDigits, c)) {
            const int index = static_cast<int>(at - kShiftedDigits);
            // '!' at index 0 gives '1' and '(' at index 8 gives '9'; ')' at index 9 needs its own
            // case because the 0 key follows 9.
            return {"shift", std::string(1, index == 9 ? '0' : static_cast<char>('1' + index))};
        }
    }
    for (const SymbolKey& k : kSymbolKeys) {
        if (c == k.plain) return {k.qcode};
        if (k.shifted != 0 && c == k.shifted) return {"shift", k.qcode};
    }
    return {};
}

// Every dash separates, so the minus key has to be written "minus". Without a dash the whole
// string is the single part, even when it is empty.
std::vector<std::string> splitKeyCombination(const std::string& keys) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dash = keys.find('-', start);
        parts.push_back(keys.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) return parts;
        start = dash + 1;
    }
}

}  // namespace tarntest
