#include "machine/devices/scan_code_encoder.h"

#include <ctype.h>
#include <stdio.h>

#include "platform/key_maps.h"

namespace tarn {

namespace {

using keymaps::ScanCodePlace;

// Key names (without case) and their key codes; the type 1 layout gives
// each its scan code.
struct NamedKey {
    const char* name;
    uint8_t keycode;
};

const NamedKey kNamedKeys[] = {
    {"esc", 0x1B},       {"escape", 0x1B},       {"backspace", 0x08},
    {"tab", 0x09},       {"ret", 0x0D},          {"enter", 0x0D},
    {"return", 0x0D},    {"spc", 0x20},          {"space", 0x20},
    {"shift", 0xA0},     {"shift_l", 0xA0},      {"shift_r", 0xA1},
    {"ctrl", 0xA2},      {"ctrl_l", 0xA2},       {"control", 0xA2},
    {"ctrl_r", 0xA3},    {"alt", 0xA4},          {"alt_l", 0xA4},
    {"alt_r", 0xA5},     {"altgr", 0xA5},        {"meta", 0x5B},
    {"meta_l", 0x5B},    {"win", 0x5B},          {"super", 0x5B},
    {"meta_r", 0x5C},    {"win_r", 0x5C},        {"menu", 0x5D},
    {"up", 0x26},        {"down", 0x28},         {"left", 0x25},
    {"right", 0x27},     {"home", 0x24},         {"end", 0x23},
    {"pgup", 0x21},      {"page_up", 0x21},      {"pgdn", 0x22},
    {"page_down", 0x22}, {"insert", 0x2D},       {"ins", 0x2D},
    {"delete", 0x2E},    {"del", 0x2E},          {"caps_lock", 0x14},
    {"num_lock", 0x90},  {"scroll_lock", 0x91},  {"print", 0x2C},
    {"sysrq", 0x2C},     {"f1", 0x70},           {"f2", 0x71},
    {"f3", 0x72},        {"f4", 0x73},           {"f5", 0x74},
    {"f6", 0x75},        {"f7", 0x76},           {"f8", 0x77},
    {"f9", 0x78},        {"f10", 0x79},          {"f11", 0x7A},
    {"f12", 0x7B},       {"kp_0", 0x60},         {"kp_1", 0x61},
    {"kp_2", 0x62},      {"kp_3", 0x63},         {"kp_4", 0x64},
    {"kp_5", 0x65},      {"kp_6", 0x66},         {"kp_7", 0x67},
    {"kp_8", 0x68},      {"kp_9", 0x69},         {"kp_multiply", 0x6A},
    {"kp_add", 0x6B},    {"kp_subtract", 0x6D},  {"kp_decimal", 0x6E},
    {"kp_divide", 0x6F}, {"asterisk", 0x6A},     {"minus", 0xBD},
    {"equal", 0xBB},     {"bracket_left", 0xDB}, {"bracket_right", 0xDD},
    {"semicolon", 0xBA}, {"apostrophe", 0xDE},   {"grave_accent", 0xC0},
    {"backslash", 0xDC}, {"comma", 0xBC},        {"dot", 0xBE},
    {"slash", 0xBF},     {"less", 0xE2},
};

// Keys whose key code the main block shares: named by where they sit.
struct PlacedKey {
    const char* name;
    ScanCodePlace place;
};

const PlacedKey kPlacedKeys[] = {{"kp_enter", {0x1C, true}}};

const ScanCodePlace kLeftShift = {0x2A, false};

// Pause has no break code: its one make sequence says it all.
const char kPauseName[] = "pause";
const uint8_t kPauseBytes[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// Where a key sits, and whether the character wanted from it needs Shift; keys found by name leave
// withShift false.
struct Stroke {
    ScanCodePlace place;
    bool withShift;
};

bool placeOfKeycode(uint32_t keycode, Stroke& stroke) {
    stroke.withShift = false;
    return keymaps::scanCodeOf(keycode, &stroke.place);
}

// A key name: a named key, or a single character the layout can type
// (with Shift when the character needs it).
bool lookupName(const std::string& name, Stroke& stroke) {
    for (const PlacedKey& k : kPlacedKeys) {
        if (name == k.name) {
            stroke = {k.place, false};
            return true;
        }
    }
    for (const NamedKey& k : kNamedKeys) {
        if (name == k.name) return placeOfKeycode(k.keycode, stroke);
    }
    if (name.size() == 1) {
        uint32_t keycode = 0;
        bool shift = false;
        if (!keymaps::keyForChar(name[0], &keycode, &shift)) return false;
        if (!placeOfKeycode(keycode, stroke)) return false;
        // Set after placeOfKeycode, which clears withShift.
        stroke.withShift = shift;
        return true;
    }
    return false;
}

void emit(std::vector<uint8_t>& out, const ScanCodePlace& place, bool release) {
    // The E0 prefix goes before the release byte as well. Bit 7 marks a release: left Shift is 2A
    // down and AA up.
    if (place.e0) out.push_back(0xE0);
    out.push_back(release ? static_cast<uint8_t>(place.code | 0x80) : place.code);
}

// Presses the keys in order and releases them in reverse: every key but the
// last is held while the last is pressed and released.
void emitChord(std::vector<uint8_t>& out, const std::vector<ScanCodePlace>& keys) {
    for (const ScanCodePlace& place : keys) emit(out, place, false);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) emit(out, *it, true);
}

std::string shown(char c) {
    // The casts matter where char is signed: isprint must not get a negative value, and a byte
    // such as 0xE9 would otherwise be widened to more than two digits.
    if (isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
    return hex;
}

// The character of text that starts at i, for a refusal: "'é' (U+00E9)"
// for a UTF-8 sequence, the byte when it starts none.
std::string shownAt(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return shown(text[i]);
    const size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool whole = length != 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        whole = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
    }
    if (!whole) return shown(text[i]) + " (not UTF-8)";
    char number[16];
    snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    return "'" + text.substr(i, length) + "' (" + number + ")";
}

}  // namespace

// Splits keys at each '-', so the minus key has to be written "minus"; an empty piece, as in
// "ctrl-" or an empty string, is an unknown key.
bool encodeKeyCombo(const std::string& keys, std::vector<uint8_t>& out, std::string& error) {
    std::vector<ScanCodePlace> chord;
    size_t start = 0;
    while (true) {
        const size_t dash = keys.find('-', start);
        std::string name = keys.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        // A single character is typed as it is ("A" with Shift); names are
        // without case.
        if (name.size() > 1)
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // Pause counts only as the last key. Keys named before it are pressed, its six bytes
        // follow, and the keys are released in reverse; in an earlier position the name is in
        // neither table and is refused.
        if (name == kPauseName && dash == std::string::npos) {
            for (const ScanCodePlace& place : chord) emit(out, place, false);
            out.insert(out.end(), kPauseBytes, kPauseBytes + sizeof kPauseBytes);
            for (auto it = chord.rbegin(); it != chord.rend(); ++it) emit(out, *it, true);
            return true;
        }
        Stroke stroke;
        if (name.empty() || !lookupName(name, stroke)) {
            error = "unknown key '" + name + "'";
            return false;
        }
        // A character that needs Shift brings it along, unless already held.
        if (stroke.withShift) {
            bool held = false;
            // Looks for left Shift (2A) or right Shift (36) without the prefix. For "A-B" the
            // Shift added for A is found again at B, so it is pressed once.
            for (const ScanCodePlace& p : chord) held = held || (!p.e0 && (p.code == 0x2A || p.code == 0x36));
            if (!held) chord.push_back(kLeftShift);
        }
        chord.push_back(stroke.place);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    emitChord(out, chord);
    return true;
}

namespace {

// escapes: the two characters \n are Enter too. Any line end (\n, \r\n,
// \r) is one Enter.
bool encodeTextWith(const std::string& text, bool escapes, std::vector<uint8_t>& out, std::string& error) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t keycode = 0;
        bool shift = false;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || (escapes && c == '\\' && i + 1 < text.size() && text[i + 1] == 'n')) {
            if (c == '\\') ++i;
            keycode = 0x0D;
        } else if (!keymaps::keyForChar(c, &keycode, &shift)) {
            error = "cannot type " + shownAt(text, i);
            return false;
        }
        Stroke stroke;
        if (!placeOfKeycode(keycode, stroke)) {
            error = "cannot type " + shownAt(text, i);
            return false;
        }
        if (shift) {
            emitChord(bytes, {kLeftShift, stroke.place});
        } else {
            emitChord(bytes, {stroke.place});
        }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool encodeText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    return encodeTextWith(text, true, out, error);
}

bool encodeLiteralText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    return encodeTextWith(text, false, out, error);
}

std::vector<std::string> keyNames() {
    std::vector<std::string> names;
    for (const NamedKey& k : kNamedKeys) names.push_back(k.name);
    for (const PlacedKey& k : kPlacedKeys) names.push_back(k.name);
    names.push_back(kPauseName);
    return names;
}

}  // namespace tarn
