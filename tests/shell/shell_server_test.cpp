/*
 * Runs the whole ShellServer loop against a scripted FakePlatform. Messages are queued before
 * run(), and when the queue runs dry the onReceiveExhausted hook can inspect the band and queue
 * more. A script has to finish with a shell change, since that is what makes run() return.
 * Afterwards the tests look at what the fake recorded: registrations, sent messages, screen counts
 * and pixels.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/message.h"
#include "tests/shell/shell_test_support.h"

using namespace shelltest;

namespace {

class ShellServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::reset();
        // This flag lives outside the fixture, so it is cleared here to keep one test's exit from
        // ending the next test's loop.
        exitRequested = 0;
    }
    static void scriptKey(uint32_t keycode, uint32_t modifiers, uint32_t charcode = 0) {
        FakePlatform::instance().script(MSG_KEY_EVENT, keycode, modifiers, charcode);
    }
    static void scriptText(const std::string& text) {
        for (char c : text) scriptKey(kLetterKey, KEYMOD_DOWN | KEYMOD_CHAR, signExtended(c));
    }
    // Keys that end the loop: "chsh", Enter, and the new shell's notice.
    static void scriptShellChange() {
        // The word is added to whatever the input line already holds, so the line must be empty at
        // this point or the command will not be recognised.
        scriptText("chsh");
        scriptKey(KEY_ENTER, KEYMOD_DOWN);
        FakePlatform::instance().script(MSG_READY);
    }
};

TEST_F(ShellServerTest, RunsFromStartUpToShutdownAfterAShellChange) {
    FakePlatform& p = FakePlatform::instance();
    // Both candidates for the ready notice exist here, and the check for thread 7 below shows that
    // INIT is preferred to the parent.
    p.mainThreads["INIT"] = 7;
    p.parentThread = 9;
    scriptShellChange();
    testing::internal::CaptureStdout();
    ShellServer shell;
    shell.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p.registrations, (std::vector<int>{1, 0}));
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].to, 7u);
    EXPECT_EQ(p.sent[0].info.code, MSG_READY);
    // The OR is zero only if all three arguments are zero.
    EXPECT_EQ(p.sent[0].info.arg1 | p.sent[0].info.arg2 | p.sent[0].info.arg3, 0u);
    EXPECT_EQ(p.screensOpened, 1);
    EXPECT_EQ(p.screensClosed, 1);
    // The last redraw: empty prompt line, no cursor bar, the change message.
    EXPECT_EQ(bandDifference(drawnBand(), expectedBand("", -1, "Change shell to VORMIX.EX2")), 0);
}

TEST_F(ShellServerTest, EveryKeyDownIsRedrawnAndReleasesAreIgnored) {
    FakePlatform& p = FakePlatform::instance();
    p.parentThread = 9;  // no INIT: the notice goes to the parent
    scriptText("ab");
    scriptKey(kLetterKey, KEYMOD_UP | KEYMOD_CHAR, 'z');  // a release: dropped
    p.script(3, KEY_LEFT, KEYMOD_DOWN);                   // any code with the key-down bit
    std::vector<uint32_t> seen;
    p.onReceiveExhausted = [&] {
        // A second call means the scripted change did not stop the loop; the band saved by the
        // first call is what reveals it.
        ASSERT_TRUE(seen.empty()) << "the shell change did not end the loop";
        seen = drawnBand();
        // The cursor stands at 1 in "ab". Moving right puts it at 2, and two backspaces then empty
        // the line so that "chsh" is read alone.
        scriptKey(KEY_RIGHT, KEYMOD_DOWN);
        scriptKey(KEY_BACKSPACE, KEYMOD_DOWN);
        scriptKey(KEY_BACKSPACE, KEYMOD_DOWN);
        scriptShellChange();
    };
    ShellServer shell;
    shell.run();
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].to, 9u);
    EXPECT_EQ(bandDifference(seen, expectedBand("ab", 1, "")), 0);
}

TEST_F(ShellServerTest, ReleaseAloneDrawsNothing) {
    FakePlatform& p = FakePlatform::instance();
    p.parentThread = 9;
    std::vector<uint32_t> before;
    int hooks = 0;
    p.onReceiveExhausted = [&] {
        // The first call comes after start-up and queues only a release. The second proves the
        // loop took that release and came back for more, so the mark can be checked before the
        // shell change redraws the band.
        if (hooks++ == 0) {
            before = drawnBand();
            // Mark the band: a redraw would wipe the mark.
            p.framebuffer[(563 * 800 + 700) * 4] = 0x42;
            scriptKey(kLetterKey, KEYMOD_UP | KEYMOD_CHAR, 'z');
        } else {
            EXPECT_EQ(p.pixel(700, 563), 0x42u);
            scriptShellChange();
        }
    };
    ShellServer shell;
    shell.run();
    EXPECT_EQ(hooks, 2);
    EXPECT_EQ(bandDifference(before, expectedBand("", 0, "")), 0);
}

TEST_F(ShellServerTest, FailedReadyNoticeAndUnregistrationArePrintedAndTheShellGoesOn) {
    FakePlatform& p = FakePlatform::instance();
    p.mainThreads["INIT"] = 7;
    p.sendResult = [](uint32_t, const MessageInfo&) { return 1; };
    // Starting the new shell falls between the two registration calls, so switching the result
    // here lets the first succeed and only the second fail.
    p.startResult = [&p](const std::string&, int) {
        p.registerResult = 0;  // the coming unregistration fails
        return 0;
    };
    scriptShellChange();
    testing::internal::CaptureStdout();
    ShellServer shell;
    shell.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ShellServer:INIT error\nShell: key unregist error\n");
    EXPECT_EQ(p.registrations, (std::vector<int>{1, 0}));
}

using ShellServerDeathTest = ShellServerTest;

TEST_F(ShellServerDeathTest, StartUpFailuresEndWithStatusOne) {
    FakePlatform& p = FakePlatform::instance();
    // Any send or drawing would end the child with another status.
    p.sendResult = [](uint32_t, const MessageInfo&) -> int { _exit(3); };
    p.screenWidth = -1;  // never reached: opening a Screen would fail the test
    // With a parent thread available, the failed registration is the only reason to stop, and
    // status 1 rather than 3 shows that it happens before any notice is sent.
    p.registerResult = 0;
    p.parentThread = 9;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ShellServer().run();
        },
        testing::ExitedWithCode(1), "Shell: key regist error\n");
    // Registration now succeeds, and with neither INIT nor a parent there is nobody to notify.
    p.registerResult = 1;
    p.parentThread = THREAD_NONE;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ShellServer().run();
        },
        testing::ExitedWithCode(1), "ShellServer:INIT not found\n");
}

}  // namespace
