// The shell's command line: an editable text with an insertion cursor.
#pragma once

#include <stdint.h>

#include "platform/cstring.h"

constexpr int32_t CURSOR_LEFT = -1;
constexpr int32_t CURSOR_RIGHT = -2;

class InputLine {
public:
    InputLine();

    // CURSOR_LEFT / CURSOR_RIGHT step by one; any other value is a position.
    // The result is clamped to 0..length. Returns the new cursor.
    int32_t moveCursor(int32_t position);
    // Inserts s at the cursor and moves the cursor past it by one. Returns 1.
    int insertText(const TarnAPI::CString& s);
    // Removes the character before the cursor. 1 if one was removed, else 0.
    int deleteBackward();
    // Empties the line and puts the cursor at 0. Returns 1.
    int clear();

    const TarnAPI::CString& getText() const { return text; }
    const char* getChars() const { return text.getBuffer(); }
    int32_t getLength() const { return text.getLength(); }
    int32_t getCursor() const { return cursor; }

private:
    int32_t clampCursor(int32_t position) const;

    TarnAPI::CString text;
    int32_t cursor;
};
