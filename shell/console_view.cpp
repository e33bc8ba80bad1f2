#include "shell/console_view.h"

#include "shell/console_font.h"

namespace {

const char kPrompt[] = "1Lsh> ";
const char kMessagePrefix[] = " Msg: ";

// Layout inside the band, relative to its top-left corner.
constexpr int32_t kTextLeft = 2;  // pen start; the first cell begins 8 further
constexpr int32_t kInputTop = 2;
constexpr int32_t kInputRows = 21;
constexpr int32_t kCursorLeft = 58;  // cell 6, the first after the prompt
constexpr int32_t kCursorTop = 18;
constexpr int32_t kCursorRows = 2;
constexpr int32_t kMessageTop = 22;
constexpr int32_t kMessageRows = 18;

}  // namespace

ConsoleView::ConsoleView() : x(0), y(560), width(800), height(40), screen() {}

ConsoleView::~ConsoleView() {}

int ConsoleView::drawConsole() {
    screen.fillRect16(x, y, width, height, CONSOLE_BLACK);
    drawInputLine(TarnAPI::CString());
    screen.fillRect16(x + kCursorLeft, y + kCursorTop, CONSOLE_GLYPH_WIDTH, kCursorRows, CONSOLE_WHITE);
    drawMessage(TarnAPI::CString());
    return 0;
}

int ConsoleView::drawInputLine(const TarnAPI::CString& text) {
    screen.fillRect16(x, y, width, kInputRows, CONSOLE_BLACK);
    drawText(kPrompt, text, y + kInputTop);
    return 0;
}

int ConsoleView::drawCursor(int32_t position) {
    // A cursor past the last whole cell of the band is not drawn.
    if (position < 0 || position > (width - kCursorLeft - CONSOLE_GLYPH_WIDTH) / CONSOLE_GLYPH_WIDTH) return 0;
    screen.fillRect16(x + kCursorLeft + CONSOLE_GLYPH_WIDTH * position, y + kCursorTop, CONSOLE_GLYPH_WIDTH,
                      kCursorRows, CONSOLE_WHITE);
    return 0;
}

int ConsoleView::drawMessage(const TarnAPI::CString& text) {
    screen.fillRect16(x, y + kMessageTop, width, kMessageRows, CONSOLE_BLACK);
    drawText(kMessagePrefix, text, y + kMessageTop);
    return 0;
}

void ConsoleView::drawText(const char* prefix, const TarnAPI::CString& text, int32_t top) {
    // The prefix and the text form one string; drawing them one after the
    // other with a running pen gives the same pixels without a copy.
    int32_t pen = drawString(prefix, x + kTextLeft, top);
    drawString(text.getBuffer(), pen, top);
}

// Draws s cell by cell from the pen column and returns the pen after it.
// Characters whose cell would reach past the band's right edge are not drawn.
int32_t ConsoleView::drawString(const char* s, int32_t pen, int32_t top) {
    const int32_t lastPen = x + width - CONSOLE_GLYPH_WIDTH;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c != 0; ++c) {
        pen += CONSOLE_GLYPH_WIDTH;
        if (pen > lastPen) return pen;
        const uint32_t* glyph = consoleFont[*c];
        for (int32_t r = 0; r < CONSOLE_GLYPH_ROWS; ++r) {
            const uint32_t row = glyph[r];
            for (int32_t b = 7; b >= 0; --b) {
                if (row & (1u << b)) screen.putPixel16(pen + 7 - b, top + r, CONSOLE_WHITE);
            }
        }
    }
    return pen;
}
