/*
 * Packs one entry of three parallel channel tables into a colour.
 */
#include "kelvo/kelvo_palette.h"

const int32_t colorRed[9] = {0, 128, 0, 128, 0, 128, 0, 128, 192};
const int32_t colorGreen[9] = {0, 0, 128, 128, 0, 0, 128, 128, 192};
const int32_t colorBlue[9] = {0, 0, 0, 0, 128, 128, 128, 128, 192};

int32_t colorIndex = 0;

System::Drawing::Color paletteColor(int i) {
    // The index is not checked, so i must be 0 to 8; entry 3 gives 0xFF808000.
    return System::Drawing::Color(0xFF000000u | static_cast<uint32_t>(colorRed[i]) << 16 |
                                  static_cast<uint32_t>(colorGreen[i]) << 8 | static_cast<uint32_t>(colorBlue[i]));
}
