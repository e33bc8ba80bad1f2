/*
 * Tests the command history twice: directly, as a ring of stored lines with a current position,
 * and through the shell's keys. In the shell the newest entry is an open one that holds the line
 * being typed. Moving away stores the edited line in the entry being left, and Enter runs the line
 * and opens a fresh entry. Selecting also moves the current position, so the order of the calls in
 * a test matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/command_history.h"
#include "tests/shell/shell_test_support.h"

using namespace shelltest;

namespace {

// Types the text one character at a time and then places the cursor, which is an absolute
// position: lineOf("two", 2) leaves it before the "o".
InputLine lineOf(const char* text, int cursor) {
    InputLine line;
    for (const char* c = text; *c; ++c) line.insertText(TarnAPI::CString(c, 1));
    line.moveCursor(cursor);
    return line;
}

std::string textOf(const InputLine& line) { return line.getChars(); }

TEST(CommandHistory, EmptyHistorySelectsTheEmptySentinel) {
    CommandHistory history;
    // The -9 is not a known selector; with no entries it must give the empty line like the others.
    for (int32_t selector : {HISTORY_CURRENT, HISTORY_OLDER, HISTORY_NEWER, HISTORY_NEWEST, HISTORY_OLDEST, -9}) {
        const InputLine line = history.select(selector);
        EXPECT_EQ(line.getLength(), 0);
        EXPECT_EQ(line.getCursor(), 0);
    }
    // With nothing stored there is no current entry to replace, so the call must leave both the
    // sentinel and the count unchanged.
    history.replaceCurrent(lineOf("x", 1));
    EXPECT_EQ(history.select(HISTORY_CURRENT).getLength(), 0);
    EXPECT_EQ(history.getCount(), 0);
}

TEST(CommandHistory, SelectorsWalkTheRingWithoutSteppingOntoTheSentinel) {
    CommandHistory history;
    history.add(lineOf("one", 1));
    history.add(lineOf("two", 2));
    history.add(lineOf("three", 5));
    EXPECT_EQ(textOf(history.select(HISTORY_CURRENT)), "three");
    EXPECT_EQ(textOf(history.select(HISTORY_NEWER)), "three");
    EXPECT_EQ(textOf(history.select(HISTORY_OLDER)), "two");
    EXPECT_EQ(history.select(HISTORY_OLDER).getCursor(), 1);
    // Already at the oldest entry, so another step back stays there instead of wrapping round to
    // "three".
    EXPECT_EQ(textOf(history.select(HISTORY_OLDER)), "one");
    EXPECT_EQ(textOf(history.select(HISTORY_NEWEST)), "three");
    EXPECT_EQ(textOf(history.select(HISTORY_OLDEST)), "one");
    // An unknown negative selector gives the current entry and does not move.
    EXPECT_EQ(textOf(history.select(-77)), "one");
    // Positive selectors count from 1 at the oldest entry, so 2 is "two".
    EXPECT_EQ(textOf(history.select(2)), "two");
    EXPECT_EQ(textOf(history.select(HISTORY_NEWER)), "three");
    // Called only for its effect: it makes the oldest entry current, and replaceCurrent then
    // overwrites that one.
    history.select(1);
    history.replaceCurrent(lineOf("uno", 0));
    EXPECT_EQ(textOf(history.select(HISTORY_OLDEST)), "uno");
    EXPECT_EQ(history.getCount(), 3);
}

TEST(CommandHistory, The33rdEntryDropsTheOldest) {
    CommandHistory history;
    for (int i = 1; i <= 33; ++i) history.add(lineOf(std::to_string(i).c_str(), 0));
    EXPECT_EQ(history.getCount(), HISTORY_CAPACITY);
    // Of the 33 lines added, "1" is gone and 2 to 33 remain, which fills the 32 places.
    EXPECT_EQ(textOf(history.select(HISTORY_OLDEST)), "2");
    EXPECT_EQ(textOf(history.select(HISTORY_NEWEST)), "33");
    EXPECT_EQ(textOf(history.select(HISTORY_NEWER)), "33");
}

// The history as the shell uses it, through its keys.
class ShellHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::reset();
        exitRequested = 0;
        // Adds the open entry, so the count is 1 before anything has been entered.
        shell.openHistory();
    }
    ShellServer shell;
};

TEST_F(ShellHistoryTest, UpAndDownRightAfterStartLeaveTheLineEmpty) {
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "");
    pressKey(shell, KEY_DOWN);
    EXPECT_EQ(lineText(shell), "");
    EXPECT_EQ(shell.getHistory().getCount(), 1);
}

TEST_F(ShellHistoryTest, WalksToTheEndsAndBackToTheTypedText) {
    enterLine(shell, "one");
    enterLine(shell, "two");
    typeText(shell, "dra");
    // Moves the cursor from 3 to 2, so the return to this entry can show that the cursor is stored
    // along with the text.
    pressKey(shell, KEY_LEFT);
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "two");
    EXPECT_EQ(shell.getLine().getCursor(), 3);  // a started line is stored with its cursor at the end
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one");
    pressKey(shell, KEY_DOWN);
    pressKey(shell, KEY_DOWN);
    EXPECT_EQ(lineText(shell), "dra");
    EXPECT_EQ(shell.getLine().getCursor(), 2);
    // There is nothing newer than the open entry, so the key must change neither text nor cursor.
    pressKey(shell, KEY_DOWN);
    EXPECT_EQ(lineText(shell), "dra");
    EXPECT_EQ(shell.getLine().getCursor(), 2);
}

TEST_F(ShellHistoryTest, EditsKeptInALeftEntryAndEnterOnARecalledEntry) {
    enterLine(shell, "one");
    enterLine(shell, "two");
    pressKey(shell, KEY_UP);         // two
    pressKey(shell, KEY_BACKSPACE);  // tw
    pressKey(shell, KEY_UP);         // one: "tw" stays in the entry left
    pressKey(shell, KEY_DOWN);
    EXPECT_EQ(lineText(shell), "tw");

    // Leaves "tw" for "one". The "!" is then run without moving away first, so the stored "one" is
    // never overwritten and the entries end up as one, tw, one! and the open one.
    pressKey(shell, KEY_UP);  // one
    pressChar(shell, '!');    // one!
    pressKey(shell, KEY_ENTER);
    EXPECT_EQ(FakePlatform::instance().starts.back().path, "/APPS/one!");
    // The recalled entry keeps what it held when last left; the run line
    // took the open entry's place and a fresh open entry follows it.
    EXPECT_EQ(shell.getHistory().getCount(), 4);
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one!");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "tw");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one");
}

TEST_F(ShellHistoryTest, EnteredLineAddedAfterANonEmptyNewestEntry) {
    enterLine(shell, "one");
    // The open entry is no longer empty once "draft" is left in it, so the line run next needs an
    // entry of its own and does not overwrite the draft.
    typeText(shell, "draft");
    pressKey(shell, KEY_UP);  // "draft" stays in the newest entry
    pressKey(shell, KEY_ENTER);
    EXPECT_EQ(shell.getHistory().getCount(), 4);  // one, draft, one, open entry
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "draft");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "one");
}

TEST_F(ShellHistoryTest, ThirtyTwoEntriesAtMostAndTheOldestLineGoesFirst) {
    // The open entry takes one of the 32 places, so 31 entered lines fill the history and the next
    // one pushes out "l1".
    for (int i = 1; i <= 31; ++i) enterLine(shell, "l" + std::to_string(i));
    EXPECT_EQ(shell.getHistory().getCount(), 32);
    EXPECT_EQ(textOf(shell.getHistory().select(HISTORY_OLDEST)), "l1");
    enterLine(shell, "l32");
    EXPECT_EQ(shell.getHistory().getCount(), 32);
    EXPECT_EQ(textOf(shell.getHistory().select(HISTORY_OLDEST)), "l2");
    EXPECT_EQ(shell.getHistory().select(HISTORY_NEWEST).getLength(), 0);
}

TEST_F(ShellHistoryTest, EnterOnAnEmptyLineStoresNothing) {
    enterLine(shell, "x");
    // Makes the start of "y" fail. The line is stored all the same: x, y and the open entry make
    // the 3 counted below.
    FakePlatform::instance().startResult = [](const std::string&, int) { return 1; };
    enterLine(shell, "y");
    pressKey(shell, KEY_ENTER);
    EXPECT_EQ(FakePlatform::instance().starts.size(), 2u);
    // Still the message from "y": Enter on the empty line starts nothing and leaves the last
    // result standing.
    EXPECT_STREQ(shell.getResultMessage().getBuffer(), "File not found");
    EXPECT_EQ(shell.getHistory().getCount(), 3);
}

}  // namespace
