// Kelvo's palette: entries 0 to 7 are the label's text colours (red = bit
// 0, green = bit 1, blue = bit 2, each at half intensity), entry 8 is the
// window background.
#pragma once

#include <stdint.h>

#include "platform/managed/forms/drawing.h"

extern const int32_t colorRed[9];
extern const int32_t colorGreen[9];
extern const int32_t colorBlue[9];

// The palette entry the next timer tick shows; cycles through 0 to 7.
extern int32_t colorIndex;

// Palette entry i as an opaque toolkit colour 0xFFRRGGBB.
System::Drawing::Color paletteColor(int i);
