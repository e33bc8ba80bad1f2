// The shell's console: a band of 800 x 40 pixels at rows 560-599 of the
// framebuffer. The upper line shows the prompt, the command line and the
// cursor bar; the lower line shows the outcome of the last command. Text is
// drawn white on black with consoleFont, straight onto the framebuffer.
#pragma once

#include <stdint.h>

#include "platform/cstring.h"
#include "platform/screen.h"

constexpr uint32_t CONSOLE_BLACK = 0x000000;
constexpr uint32_t CONSOLE_WHITE = 0xFFFFFF;

class ConsoleView {
public:
    ConsoleView();
    ~ConsoleView();

    int drawConsole();
    int drawInputLine(const TarnAPI::CString& text);
    int drawCursor(int32_t position);
    int drawMessage(const TarnAPI::CString& text);

private:
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    void drawText(const char* prefix, const TarnAPI::CString& text, int32_t top);
    int32_t drawString(const char* s, int32_t pen, int32_t top);

    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    TarnAPI::Screen screen;
};
