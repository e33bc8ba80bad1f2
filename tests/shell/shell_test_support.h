// Helpers for the shell's unit tests: key presses for onKey and the band as
// the fake platform's framebuffer holds it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/key_info.h"
#include "shell/shell_server.h"
#include "tests/shell/band_drawing.h"
#include "tests/fakes/fake_platform.h"

namespace shelltest {

// A character key: the key code of the A key (outside the editing keys),
// the character sign-extended from 8 bits as the keyboard server sends it.
constexpr uint32_t kLetterKey = 0x41;

inline uint32_t signExtended(char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

inline void pressChar(ShellServer& shell, char c) {
    shell.onKey(kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, signExtended(c));
}

inline void typeText(ShellServer& shell, const std::string& text) {
    for (char c : text) pressChar(shell, c);
}

inline void pressKey(ShellServer& shell, uint32_t keycode) { shell.onKey(keycode, KEYMOD_DOWN, 0); }

inline void enterLine(ShellServer& shell, const std::string& text) {
    typeText(shell, text);
    pressKey(shell, KEY_ENTER);
}

inline std::string lineText(const ShellServer& shell) { return shell.getLine().getChars(); }

inline std::vector<uint32_t> drawnBand() {
    const FakePlatform& p = FakePlatform::instance();
    std::vector<uint32_t> band(kBandWidth * kBandHeight);
    for (int y = 0; y < kBandHeight; ++y)
        for (int x = 0; x < kBandWidth; ++x) band[y * kBandWidth + x] = p.pixel(x, kBandTop + y);
    return band;
}

}  // namespace shelltest
