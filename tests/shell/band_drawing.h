// The console band as the shell must draw it, pixel by pixel, for comparing
// a framebuffer with.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/console_font.h"

namespace shelltest {

constexpr int kBandTop = 560;
constexpr int kBandWidth = 800;
constexpr int kBandHeight = 40;

// The band as it must look: prompt and input, a cursor bar (none when
// cursor < 0) and the message line, one 0xRRGGBB word per pixel.
inline std::vector<uint32_t> expectedBand(const std::string& input, int cursor, const std::string& message) {
    std::vector<uint32_t> band(kBandWidth * kBandHeight, 0);
    auto text = [&band](const std::string& s, int top) {
        for (size_t k = 0; k < s.size(); ++k) {
            const int left = 10 + 8 * static_cast<int>(k);
            if (left + 8 > kBandWidth) break;
            const uint32_t* glyph = consoleFont[static_cast<uint8_t>(s[k])];
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 8; ++c)
                    if (glyph[r] & (0x80u >> c)) band[(top + r) * kBandWidth + left + c] = 0xFFFFFF;
        }
    };
    text("1Lsh> " + input, 2);
    if (cursor >= 0)
        for (int r = 18; r < 20; ++r)
            for (int c = 0; c < 8; ++c) band[r * kBandWidth + 58 + 8 * cursor + c] = 0xFFFFFF;
    text(" Msg: " + message, 22);
    return band;
}

// Number of pixels that differ, so that a failure says how far off it is.
inline int bandDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace shelltest
