// Drawing on an image: rectangles, images and UTF-8 text in the toolkit's
// font, all clipped to the image.
#pragma once

#include "platform/managed/forms/bitmap.h"
#include "platform/managed/forms/drawing.h"
#include "platform/managed/object.h"
#include "platform/managed/pointer.h"
#include "platform/managed/system_string.h"

namespace System {
namespace Drawing {

class Graphics : public Object {
public:
    explicit Graphics(Pointer<Bitmap> target);

    void FillRectangle(Color color, int x, int y, int width, int height);
    void DrawImage(Pointer<Bitmap> image, int x, int y);
    // Draws the text with its top-left corner at (x, y), line by line at
    // "\n"; returns the width in pixels of the widest line.
    int DrawString(const String& text, Color color, int x, int y);

    // Width in pixels of the widest line of the text.
    static int MeasureString(const String& text);
    // Height in pixels of one line of text.
    static int LineHeight();

    Pointer<Bitmap> target;
};

}  // namespace Drawing
}  // namespace System
