// Text on the screen checked against the toolkit's font: which pixels of a
// text's cells the font inks, and a window's caption as it must show.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/frame_painter.h"
#include "forms/toolkit_font.h"
#include "machine/tarnapi/window_frame.h"
#include "tests/forms/window_watch.h"

namespace tarntest {

// The ink of lines of text (code points, '\n' between lines) laid out from
// (0, 0) in the font's cells, as a width x height mask. `spills` tells
// whether any inked pixel fell outside the mask.
struct TextInk {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
    bool spills = false;

    bool at(int x, int y) const { return ink[static_cast<size_t>(y * width + x)]; }
};

inline TextInk layOutText(const std::vector<uint32_t>& text, int width, int height) {
    using tarn::forms::ToolkitFont;
    TextInk t;
    t.width = width;
    t.height = height;
    t.ink.assign(static_cast<size_t>(width * height), false);
    int penX = 0;
    int penY = 0;
    for (uint32_t cp : text) {
        if (cp == '\n') {
            penX = 0;
            penY += ToolkitFont::kHeight;
            continue;
        }
        const tarn::forms::ToolkitGlyph& g = ToolkitFont::glyph(cp);
        for (int r = 0; r < ToolkitFont::kHeight; ++r)
            for (int c = 0; c < g.width; ++c) {
                if (!((g.rows[r] >> (g.width - 1 - c)) & 1)) continue;
                const int x = penX + c;
                const int y = penY + r;
                if (x < width && y < height) {
                    t.ink[static_cast<size_t>(y * width + x)] = true;
                } else {
                    t.spills = true;
                }
            }
        penX += g.width;
    }
    return t;
}

// Every character of an ASCII caption shows in its cell of the window's
// caption bar, pixel for pixel as the font draws it, and no cell reaches
// under the close box.
inline void expectWholeCaption(const Image& screen, const WindowInfo& w, const std::string& caption) {
    namespace Frame = tarn::WindowFrame;
    using tarn::forms::FramePainter;
    using tarn::forms::ToolkitFont;
    const uint32_t text = FramePainter::kCaptionTextColor & 0xFFFFFFu;
    const uint32_t bar = FramePainter::kCaptionColor & 0xFFFFFFu;
    const int left = w.x + Frame::kBorder + FramePainter::kCaptionTextLeft;
    const int top = w.y + Frame::kBorder + (Frame::kCaptionHeight - ToolkitFont::kHeight) / 2;
    const int closeBox = w.x + Frame::closeBoxLeft(w.width);
    int cellLeft = left;
    for (size_t i = 0; i < caption.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(caption[i]);
        ASSERT_LT(ch, 0x80) << "ASCII captions only";
        const tarn::forms::ToolkitGlyph& g = ToolkitFont::glyph(ch);
        ASSERT_TRUE(ToolkitFont::covers(ch)) << "'" << caption[i] << "'";
        EXPECT_LE(cellLeft + g.width, closeBox) << "cell " << i << " '" << caption[i] << "' reaches the close box";
        int differing = 0;
        for (int r = 0; r < ToolkitFont::kHeight; ++r)
            for (int c = 0; c < g.width; ++c) {
                const bool inked = (g.rows[r] >> (g.width - 1 - c)) & 1;
                if (screen.pixel(cellLeft + c, top + r) != (inked ? text : bar)) ++differing;
            }
        EXPECT_EQ(differing, 0) << "cell " << i << " '" << caption[i] << "' of \"" << caption << "\"";
        cellLeft += g.width;
    }
}

}  // namespace tarntest
