// Printable ASCII as the keys of a US keyboard, named as QEMU names them.
#pragma once

#include <string>
#include <vector>

namespace tarntest {

// The keys pressed together for one character: the key itself, after
// "shift" when the character needs it. Empty for a character no key gives.
// '\n' is "ret".
std::vector<std::string> keysForCharacter(char c);

// "shift-a" -> {"shift", "a"}.
std::vector<std::string> splitKeyCombination(const std::string& keys);

}  // namespace tarntest
