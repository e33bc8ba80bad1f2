#include "forms/frame_painter.h"

#include "machine/tarnapi/window_frame.h"
#include "platform/managed/forms/graphics.h"

namespace tarn {
namespace forms {

using System::Pointer;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using System::Drawing::Graphics;
namespace Frame = tarn::WindowFrame;

void FramePainter::paint(const WindowSurface& surface, int clientWidth, const System::String& caption) {
    const int w = surface.outerWidth;
    const int h = surface.outerHeight;
    Graphics outer{Pointer<Bitmap>(new Bitmap(w, h, surface.pixels, w * 4))};
    const int b = Frame::kBorder;
    outer.FillRectangle(Color(kBorderColor), 0, 0, w, b);
    outer.FillRectangle(Color(kBorderColor), 0, h - b, w, b);
    outer.FillRectangle(Color(kBorderColor), 0, 0, b, h);
    outer.FillRectangle(Color(kBorderColor), w - b, 0, b, h);
    outer.FillRectangle(Color(kCaptionColor), b, b, w - 2 * b, Frame::kCaptionHeight);

    // The caption text, clipped so that it never runs under the close box.
    const int closeLeft = Frame::closeBoxLeft(clientWidth);
    const int textLeft = b + kCaptionTextLeft;
    const int textWidth = closeLeft - 2 - textLeft;
    if (textWidth > 0) {
        const int textTop = b + (Frame::kCaptionHeight - Graphics::LineHeight()) / 2;
        Graphics text{Pointer<Bitmap>(
            new Bitmap(textWidth, Graphics::LineHeight(), surface.pixels + textTop * w + textLeft, w * 4))};
        text.DrawString(caption, Color(kCaptionTextColor), 0, 0);
    }

    const int cx = closeLeft;
    const int cy = Frame::closeBoxTop();
    const int s = Frame::kCloseBoxSize;
    outer.FillRectangle(Color(kCloseBoxColor), cx, cy, s, s);
    for (int i = 4; i < s - 4; ++i) {
        outer.FillRectangle(Color(kCloseMarkColor), cx + i, cy + i, 1, 1);
        outer.FillRectangle(Color(kCloseMarkColor), cx + s - 1 - i, cy + i, 1, 1);
    }
}

}  // namespace forms
}  // namespace tarn
