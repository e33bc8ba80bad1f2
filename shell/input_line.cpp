#include "shell/input_line.h"

InputLine::InputLine() : text(), cursor(0) {}

int32_t InputLine::clampCursor(int32_t position) const {
    if (position < 0) return 0;
    if (position > text.getLength()) return text.getLength();
    return position;
}

int32_t InputLine::moveCursor(int32_t position) {
    int32_t target = position;
    if (position == CURSOR_LEFT)
        target = cursor - 1;
    else if (position == CURSOR_RIGHT)
        target = cursor + 1;
    cursor = clampCursor(target);
    return cursor;
}

int InputLine::insertText(const TarnAPI::CString& s) {
    // A character that makes an empty text (NUL) inserts nothing and must
    // not move the cursor past the end of the line.
    if (s.getLength() == 0) return 1;
    text.insert(cursor, s);
    cursor = clampCursor(cursor + 1);
    return 1;
}

int InputLine::deleteBackward() {
    if (cursor <= 0) return 0;
    --cursor;
    text.remove(cursor, 1);
    return 1;
}

int InputLine::clear() {
    text.remove(0, text.getLength());
    cursor = 0;
    return 1;
}
