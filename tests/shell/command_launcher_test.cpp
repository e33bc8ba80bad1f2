/*
 * Checks what Enter does with a line: which path and flag reach the platform, which message the
 * result gives and what the history keeps. An ordinary line is started whole as a file under
 * "/APPS/" with flag 0, while "chsh" or "CHSH" starts the new shell with flag 1 and, if that
 * succeeds, waits for its ready notice. The fake platform records the starts and answers them with
 * a code chosen by the test. Pressing Up afterwards shows the stored line and its cursor.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/shell/shell_test_support.h"

using namespace shelltest;

namespace {

class LauncherTest : public ::testing::Test {
protected:
    // exitRequested is a global that a successful shell change sets to 1. Without the reset it
    // would carry over into the next test.
    void SetUp() override {
        FakePlatform::reset();
        exitRequested = 0;
        shell.openHistory();
    }
    // The answer holds for each later start, whatever its path or flag, until it is replaced.
    void answerStarts(int code) {
        FakePlatform::instance().startResult = [code](const std::string&, int) { return code; };
    }
    const std::vector<ProgramStart>& starts() { return FakePlatform::instance().starts; }
    std::string message() { return shell.getResultMessage().getBuffer(); }
    ShellServer shell;
};

TEST_F(LauncherTest, ResultMessagesByCode) {
    // Codes 7 and -2 have no text of their own. As 7 follows -1, its empty message also proves
    // that the previous message was cleared.
    const struct {
        int code;
        const char* message;
    } cases[] = {
        {0, "Command excute"},
        {1, "File not found"},
        {2, "load Process memory allocate error"},
        {3, "File read error"},
        {4, "Shared Memory error1"},
        {5, "Shared Memory error2"},
        {-1, "Error from FILE.BIN or ELF.BIN"},
        {7, ""},
        {-2, ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.code);
        answerStarts(c.code);
        enterLine(shell, "tape_demo");
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(lineText(shell), "");
        pressKey(shell, KEY_UP);  // the line went into the history whatever the result
        EXPECT_EQ(lineText(shell), "tape_demo");
        // Goes back to the open entry, so that the next round starts on an empty line.
        pressKey(shell, KEY_DOWN);
    }
}

TEST_F(LauncherTest, TheWholeLineNamesTheFileAndItsCursorIsStoredAtTheEnd) {
    typeText(shell, "ls -l ");
    // Four steps left from 6 put the cursor at 2. The path must still hold the whole line with its
    // last blank, and the entry must come back with cursor 6.
    for (int i = 0; i < 4; ++i) pressKey(shell, KEY_LEFT);
    pressKey(shell, KEY_ENTER);
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0].path, "/APPS/ls -l ");
    EXPECT_EQ(starts()[0].flag, 0);
    pressKey(shell, KEY_UP);
    EXPECT_EQ(shell.getLine().getCursor(), 6);
}

TEST_F(LauncherTest, EmptyLineStartsNothingAndKeepsTheMessage) {
    answerStarts(3);
    enterLine(shell, "x");
    pressKey(shell, KEY_ENTER);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(message(), "File read error");
}

TEST_F(LauncherTest, NamesThatCannotBeStartedFromTheApplicationsFolder) {
    const std::string longest(121, 'a');  // "/APPS/" + 121 + NUL = 128 bytes
    enterLine(shell, longest);
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0].path, "/APPS/" + longest);

    // Neither a cut name nor a path out of the folder is ever started.
    const std::string refused[] = {longest + "b", std::string(500, 'z'), "..", "../SERVERS/keyboard_server",
                                   "games/../../x"};
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        enterLine(shell, line);
        // The count stays at the one start of the longest name. With one more character the path
        // would need 129 bytes, so it is refused instead of being cut.
        EXPECT_EQ(starts().size(), 1u);
        EXPECT_EQ(message(), "File not found");
        // A refused line is still stored in full, even the one of 500 characters.
        pressKey(shell, KEY_UP);
        EXPECT_EQ(lineText(shell), line);
        EXPECT_EQ(shell.getLine().getCursor(), static_cast<int>(line.size()));
        pressKey(shell, KEY_DOWN);
    }
    // Two dots inside a longer name are no step out of the folder; only a path part that is
    // exactly ".." is refused.
    enterLine(shell, "..x/y..");
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(LauncherTest, OnlyExactChshSpellingsChangeTheShell) {
    answerStarts(1);
    for (const char* line : {"Chsh", "CHSH ", "chsh2"}) {
        enterLine(shell, line);
        // The path is the telling check here: with result 1 a shell change would leave
        // exitRequested at 0 as well.
        EXPECT_EQ(starts().back().path, std::string("/APPS/") + line);
    }
    EXPECT_EQ(exitRequested, 0);
}

TEST_F(LauncherTest, ShellChangeWaitsForTheReadyNoticeDroppingEverythingElse) {
    FakePlatform& p = FakePlatform::instance();
    // The wait must drop the "q" and the message with the neighbouring code, take the notice and
    // leave the "r" unread.
    p.script(MSG_KEY_EVENT, kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, 'q');
    p.script(MSG_READY + 1, 0, KEYMOD_DOWN);
    p.script(MSG_READY, 0, 0, 0, 0x77);
    p.script(MSG_KEY_EVENT, kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, 'r');
    typeText(shell, "chsh");
    pressKey(shell, KEY_LEFT);
    pressKey(shell, KEY_ENTER);
    ASSERT_EQ(p.starts.size(), 1u);
    EXPECT_EQ(p.starts[0].path, "/SERVERS/VORMIX.EX2");
    EXPECT_EQ(p.starts[0].flag, 1);
    EXPECT_EQ(p.incoming.size(), 1u);  // the wait ended at the notice
    EXPECT_EQ(exitRequested, 1);
    EXPECT_EQ(message(), "Change shell to VORMIX.EX2");
    EXPECT_EQ(lineText(shell), "");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "chsh");
    EXPECT_EQ(shell.getLine().getCursor(), 3);  // kept where it was, not moved to the end
}

// With result 1 the change is given up: exitRequested stays 0, the message is the one for the
// code, and the line can be recalled like any other.
TEST_F(LauncherTest, FailedShellChangeShowsTheFailureAndGoesOn) {
    answerStarts(1);
    enterLine(shell, "CHSH");
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0].path, "/SERVERS/VORMIX.EX2");
    EXPECT_EQ(exitRequested, 0);
    EXPECT_EQ(message(), "File not found");
    pressKey(shell, KEY_UP);
    EXPECT_EQ(lineText(shell), "CHSH");
}

}  // namespace
