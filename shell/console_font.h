// The console's built-in 8x16 bitmap font: 256 glyphs in character-code
// order, 16 rows each from top to bottom. A row is one word whose low 8 bits
// are its pixels, bit 7 the leftmost; the upper 24 bits are zero.
#pragma once

#include <stdint.h>

constexpr int CONSOLE_GLYPH_COUNT = 256;
constexpr int CONSOLE_GLYPH_ROWS = 16;
constexpr int CONSOLE_GLYPH_WIDTH = 8;

extern const uint32_t consoleFont[CONSOLE_GLYPH_COUNT][CONSOLE_GLYPH_ROWS];
