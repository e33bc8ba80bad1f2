// Turns key names and text into scan code set 1 make/break bytes for the
// keyboard controller.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace tarn {

// Key names joined by '-', e.g. "shift-a", "ret", "ctrl-alt-delete": every
// key but the last is held while the last is pressed and released. A single
// character is typed as it is: "A" brings Shift along. "pause" sends its
// make sequence (E1 1D 45 E1 9D C5), which has no break.
bool encodeKeyCombo(const std::string& keys, std::vector<uint8_t>& out, std::string& error);

// Text typed key by key; "\n" (a real newline or the two characters) is Enter.
// A character no key makes is named in error ("cannot type 'é' (U+00E9)").
bool encodeText(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// As encodeText, but a backslash is always typed as it stands; any line end
// (\n, \r\n, \r) is one Enter. For text pasted or typed on the page.
bool encodeLiteralText(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// Every key name encodeKeyCombo knows (for completion), in table order.
std::vector<std::string> keyNames();

}  // namespace tarn
