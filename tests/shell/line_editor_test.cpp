/*
 * Checks how single keys change the input line, mostly with a table in which each row gives a
 * starting line, one key event and the line expected after it. Keys with an action of their own,
 * such as Backspace, the arrows and Enter, are recognised by keycode first. Other keys insert
 * their character if the event has the character bit. The last test uses InputLine without a shell
 * for its limits and return values.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/shell/shell_test_support.h"

using namespace shelltest;

namespace {

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::reset();
        exitRequested = 0;
        shell.openHistory();
    }

    // Types text, then steps the cursor left until it stands at cursor.
    void prepare(const std::string& text, int cursor) {
        typeText(shell, text);
        for (int i = static_cast<int>(text.size()); i > cursor; --i) pressKey(shell, KEY_LEFT);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(shell.getLine().getCursor(), cursor);
    }

    ShellServer shell;
};

// text and cursor describe the line before the key, expectedText and expectedCursor the line after
// it.
struct KeyCase {
    const char* name;
    std::string text;
    int cursor;
    uint32_t keycode;
    uint32_t modifiers;
    uint32_t charcode;
    std::string expectedText;
    int expectedCursor;
};

const uint32_t DOWN = KEYMOD_DOWN;
const uint32_t CHAR = KEYMOD_DOWN | KEYMOD_CHAR;

// Pairs of rows separate the rules. Left with '%' moves and inserts nothing, while keycode 9 with
// 'z' inserts the "z", so the character bit counts only for keys without an action. The letter key
// without that bit inserts nothing, although it carries a 'q'. Of 0xFFFFFFA5 one byte, 0xA5, goes
// into the line.
const KeyCase kKeyCases[] = {
    {"character inserted at the cursor", "ab", 1, kLetterKey, CHAR, 'X', "aXb", 2},
    {"backspace removes the character before the cursor", "abc", 2, KEY_BACKSPACE, DOWN, 0, "ac", 1},
    {"backspace at 0 on a non-empty line", "ab", 0, KEY_BACKSPACE, DOWN, 0, "ab", 0},
    {"backspace ignores its character", "ab", 2, KEY_BACKSPACE, CHAR, 8, "a", 1},
    {"left at 0", "ab", 0, KEY_LEFT, DOWN, 0, "ab", 0},
    {"left", "ab", 2, KEY_LEFT, DOWN, 0, "ab", 1},
    {"right at the end", "ab", 2, KEY_RIGHT, DOWN, 0, "ab", 2},
    {"right", "ab", 0, KEY_RIGHT, DOWN, 0, "ab", 1},
    {"left with a character does not insert it", "ab", 1, KEY_LEFT, CHAR, '%', "ab", 0},
    {"bare shift key", "ab", 1, 16, DOWN | KEYMOD_SHIFT, 0, "ab", 1},
    {"letter key without its character bit", "ab", 1, kLetterKey, DOWN, 'q', "ab", 1},
    {"space bar takes the character row", "ab", 2, 32, CHAR, ' ', "ab ", 3},
    {"tab code takes the character row", "", 0, 9, CHAR, 'z', "z", 1},
    {"only the low 8 bits of the character", "", 0, kLetterKey, CHAR, 0xFFFFFFA5u, "\xA5", 1},
    {"a NUL character inserts nothing", "ab", 1, kLetterKey, CHAR, 0, "ab", 1},
};

TEST_F(LineEditorTest, KeyDispatchTable) {
    for (const KeyCase& k : kKeyCases) {
        SCOPED_TRACE(k.name);
        FakePlatform::reset();
        // A new shell for each row keeps the line and history of one case out of the next.
        ShellServer fresh;
        fresh.openHistory();
        typeText(fresh, k.text);
        for (int i = static_cast<int>(k.text.size()); i > k.cursor; --i) pressKey(fresh, KEY_LEFT);
        EXPECT_EQ(fresh.onKey(k.keycode, k.modifiers, k.charcode), 0);
        EXPECT_EQ(lineText(fresh), k.expectedText);
        // The length is checked apart from the text, because a stored NUL would end a C string
        // early and could go unnoticed there.
        EXPECT_EQ(fresh.getLine().getLength(), static_cast<int>(k.expectedText.size()));
        EXPECT_EQ(fresh.getLine().getCursor(), k.expectedCursor);
        EXPECT_TRUE(FakePlatform::instance().starts.empty());
    }
}

TEST_F(LineEditorTest, EnterKeyWithItsCharacterBitRunsTheLine) {
    prepare("ab", 2);
    // The '\r' must not reach the line, or it would show up at the end of the started path.
    shell.onKey(KEY_ENTER, CHAR, '\r');
    ASSERT_EQ(FakePlatform::instance().starts.size(), 1u);
    EXPECT_EQ(FakePlatform::instance().starts[0].path, "/APPS/ab");
    EXPECT_EQ(lineText(shell), "");
    EXPECT_EQ(shell.getLine().getCursor(), 0);
}

TEST(InputLine, MoveCursorClampsAnyPosition) {
    InputLine line;
    line.insertText(TarnAPI::CString("a"));
    line.insertText(TarnAPI::CString("b"));
    // moveCursor() returns the position it really reached: -7 becomes 0, and 100 becomes the
    // length, 2.
    EXPECT_EQ(line.moveCursor(-7), 0);
    EXPECT_EQ(line.moveCursor(100), 2);
    EXPECT_EQ(line.moveCursor(1), 1);
    // With the cursor at 1 this removes the "a" and reports 1. The cursor is then at 0, so the
    // second call finds nothing before it, reports 0 and leaves the "b".
    EXPECT_EQ(line.deleteBackward(), 1);
    EXPECT_EQ(line.deleteBackward(), 0);
    EXPECT_STREQ(line.getChars(), "b");
    EXPECT_EQ(line.clear(), 1);
    EXPECT_EQ(line.getLength(), 0);
    EXPECT_EQ(line.getCursor(), 0);
}

}  // namespace
