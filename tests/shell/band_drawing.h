// The console band as the shell must draw it, pixel by pixel, for comparing
// a framebuffer with.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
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

// The band of a screen picture (anything with width, height and
// pixel(x, y) as 0xRRGGBB), each pixel reduced to white or black so that any
// pixel depth compares with the reference drawing. False when the picture
// is too small to hold the band.
template <class Picture>
bool readBand(const Picture& picture, std::vector<uint32_t>& band) {
    if (picture.width < kBandWidth || picture.height < kBandTop + kBandHeight) return false;
    band.assign(kBandWidth * kBandHeight, 0);
    for (int y = 0; y < kBandHeight; ++y)
        for (int x = 0; x < kBandWidth; ++x)
            band[y * kBandWidth + x] = (picture.pixel(x, kBandTop + y) & 0x808080) == 0x808080 ? 0xFFFFFF : 0;
    return true;
}

// Number of pixels that differ, so that a failure says how far off it is.
inline int bandDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// The shell draws after it has taken the key, so the band is dumped again
// and again until it shows the drawing or the time is up. `dump(band,
// error)` reads the band of the screen as it is now.
template <class DumpBand>
::testing::AssertionResult bandShows(DumpBand dump, const std::string& input, int cursor, const std::string& message,
                                     int seconds = 5) {
    const std::vector<uint32_t> expected = expectedBand(input, cursor, message);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int difference = -1;
    do {
        std::vector<uint32_t> band;
        std::string error;
        if (!dump(band, error)) return ::testing::AssertionFailure() << error;
        difference = bandDifference(band, expected);
        if (difference == 0) return ::testing::AssertionSuccess();
        usleep(100 * 1000);
    } while (std::chrono::steady_clock::now() < end);
    return ::testing::AssertionFailure() << difference << " pixels differ from \"" << input << "\" (cursor " << cursor
                                         << ") / \"" << message << "\"";
}

}  // namespace shelltest
