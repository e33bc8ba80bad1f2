#include "platform/managed/forms/graphics.h"

#include <string.h>

#include "forms/toolkit_font.h"
#include "forms/utf8.h"

namespace System {
namespace Drawing {

using tarn::forms::decodeUtf8;
using tarn::forms::ToolkitFont;
using tarn::forms::ToolkitGlyph;

Graphics::Graphics(Pointer<Bitmap> target) : target(target) {}

void Graphics::FillRectangle(Color color, int x, int y, int width, int height) {
    Bitmap* b = target.get();
    if (b == nullptr) return;
    int x0 = x < 0 ? 0 : x;
    int y0 = y < 0 ? 0 : y;
    const int x1 = x + width > b->width ? b->width : x + width;
    const int y1 = y + height > b->height ? b->height : y + height;
    for (int row = y0; row < y1; ++row) {
        uint32_t* p = b->row(row);
        for (int col = x0; col < x1; ++col) p[col] = color.argb;
    }
}

void Graphics::DrawImage(Pointer<Bitmap> image, int x, int y) {
    Bitmap* b = target.get();
    Bitmap* src = image.get();
    if (b == nullptr || src == nullptr) return;
    const int x0 = x < 0 ? 0 : x;
    const int y0 = y < 0 ? 0 : y;
    const int x1 = x + src->width > b->width ? b->width : x + src->width;
    const int y1 = y + src->height > b->height ? b->height : y + src->height;
    if (x1 <= x0) return;
    for (int row = y0; row < y1; ++row)
        memcpy(b->row(row) + x0, src->row(row - y) + (x0 - x), static_cast<size_t>(x1 - x0) * 4);
}

int Graphics::DrawString(const String& text, Color color, int x, int y) {
    Bitmap* b = target.get();
    const char* s = text.get_Chars();
    const int n = text.get_Length();
    int pos = 0;
    int penX = x;
    int penY = y;
    int widest = 0;
    while (pos < n) {
        const uint32_t cp = decodeUtf8(s, n, &pos);
        if (cp == '\n') {
            if (penX - x > widest) widest = penX - x;
            penX = x;
            penY += ToolkitFont::kHeight;
            continue;
        }
        if (cp == '\r') continue;
        const ToolkitGlyph& g = ToolkitFont::glyph(cp);
        if (b != nullptr) {
            for (int r = 0; r < ToolkitFont::kHeight; ++r) {
                const int py = penY + r;
                if (py < 0 || py >= b->height || g.rows[r] == 0) continue;
                uint32_t* row = b->row(py);
                for (int c = 0; c < g.width; ++c) {
                    const int px = penX + c;
                    if (px < 0 || px >= b->width) continue;
                    if (g.rows[r] & (1u << (g.width - 1 - c))) row[px] = color.argb;
                }
            }
        }
        penX += g.width;
    }
    if (penX - x > widest) widest = penX - x;
    return widest;
}

int Graphics::MeasureString(const String& text) {
    Graphics measure{Pointer<Bitmap>()};
    return measure.DrawString(text, Color(), 0, 0);
}

int Graphics::LineHeight() { return ToolkitFont::kHeight; }

}  // namespace Drawing
}  // namespace System
