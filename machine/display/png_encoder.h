// Encodes a composed screen as an 8-bit RGB PNG in memory.
#pragma once

#include <string>

#include "machine/display/frame_encoder.h"

namespace tarn::display {

// Empty on failure.
std::string encodePng(const RgbImage& image);

}  // namespace tarn::display
