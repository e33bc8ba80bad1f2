// Writes 8-bit RGB images as PNG files (libpng).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace tarn {

// rgb holds width * height * 3 bytes, rows top to bottom.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error);

}  // namespace tarn
