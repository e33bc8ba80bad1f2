// UTF-8 decoding for the toolkit's text drawing.
#pragma once

#include <stdint.h>

namespace tarn {
namespace forms {

// Decodes one UTF-8 sequence at text[*pos] and moves *pos past it. A
// malformed byte gives U+FFFD and moves one byte on.
uint32_t decodeUtf8(const char* text, int length, int* pos);

}  // namespace forms
}  // namespace tarn
