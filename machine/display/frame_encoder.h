// The display's messages to the page.
//
// Screen updates are binary WebSocket messages:
//   u8 1, u8 0, u16 count, then count times { u16 x, y, w, h; w*h RGB bytes,
//   row by row }, all numbers little-endian.
// Everything else is a JSON text message with a field "t" naming its kind.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/display/screen_rect.h"

namespace tarn::display {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3

    void resize(int w, int h) {
        width = w;
        height = h;
        rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    }
};

constexpr uint8_t kScreenUpdate = 1;

// Rectangles are clipped to the image; empty ones are left out.
std::string encodeScreenUpdate(const RgbImage& image, const std::vector<ScreenRect>& rects);

// Joins two log batches of one kind ({"t":KIND,"lines":[...]}): the lines of
// more go after those of batch. false, batch unchanged, when either is not
// such a batch or their kinds differ.
bool appendLogLines(std::string& batch, std::string_view more);

// Appends text to out as a JSON string literal, quotes included. Bytes that
// are not valid UTF-8 become U+FFFD, so the page always gets valid text.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace tarn::display
