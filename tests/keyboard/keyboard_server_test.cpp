/*
 * Runs the keyboard server against a fake platform that supplies port bytes and send results and
 * records what the server sends, replies, reads and unmaps. Most tests start the server with a
 * monitor present, then hand it one message at a time: registrations change the client list, and
 * an interrupt makes it read a scan code and pass the decoded key to the clients. The start-up
 * tests check the order of its first steps and its two failure paths. The last test runs the
 * program's own entry point on a script of messages.
 */
#include "keyboard/keyboard_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/startup.h"
#include "tests/fakes/fake_platform.h"

namespace {

constexpr uint32_t kMonitor = 0x10;
constexpr uint32_t A = 0xA1, B = 0xB2, C = 0xC3;

FakePlatform& fake() { return FakePlatform::instance(); }

// Zeroes the whole record first, so fields a test does not set are 0 and the text is empty.
MessageInfo messageFrom(uint32_t from, uint32_t code, uint32_t arg1 = 0) {
    MessageInfo m;
    memset(&m, 0, sizeof m);
    m.code = code;
    m.arg1 = arg1;
    m.from = from;
    return m;
}

class KeyboardServerTest : public ::testing::Test {
protected:
    // The monitor must be known before start(), which otherwise ends the process. The ready notice
    // sent by start() is cleared, so tests see only what their own messages cause.
    void SetUp() override {
        FakePlatform::reset();
        fake().mainThreads["MONITOR.BIN"] = kMonitor;
        server.start();
        fake().sent.clear();
    }

    void deliver(uint32_t from, uint32_t code, uint32_t arg1 = 0) {
        MessageInfo m = messageFrom(from, code, arg1);
        server.handle(&m);
    }
    void registerSelf(uint32_t thread) { deliver(thread, MSG_KEY_REGISTER, thread); }
    void unregisterSelf(uint32_t thread) { deliver(thread, MSG_KEY_UNREGISTER, thread); }
    // The byte has to be waiting at port 0x60 before the interrupt is delivered, as the server
    // reads it while handling that message.
    void press(uint8_t scanCode) {
        fake().portReads[0x60].push_back(scanCode);
        deliver(0, MSG_INTERRUPT);
    }
    // The receivers in sending order, failed sends included.
    std::vector<uint32_t> receivers() const {
        std::vector<uint32_t> to;
        for (const SentMessage& s : fake().sent) to.push_back(s.to);
        return to;
    }

    KeyboardServer server;
};

TEST(KeyboardServerStart, AnnouncesReadyBeforeAskingForInterrupts) {
    FakePlatform::reset();
    fake().mainThreads["MONITOR.BIN"] = kMonitor;
    // Starts at a value the check below cannot accept, so the test also fails if the send hook
    // never runs.
    size_t irqsAtReady = 99;
    int grantsAtReady = 0;
    // Takes a snapshot at the moment the ready notice goes out: port access must already be
    // granted and no interrupt asked for yet. Looking after start() could not show that order.
    fake().sendResult = [&](uint32_t, const MessageInfo&) {
        irqsAtReady = fake().irqReceivers.size();
        grantsAtReady = fake().ioGrants;
        return 0;
    };
    KeyboardServer server;
    server.start();

    ASSERT_EQ(fake().sent.size(), 1u);
    const SentMessage& ready = fake().sent[0];
    EXPECT_EQ(ready.to, kMonitor);
    EXPECT_EQ(ready.info.code, MSG_READY);
    // The OR is 0 only if all four fields are 0.
    EXPECT_EQ(ready.info.arg1 | ready.info.arg2 | ready.info.arg3 | ready.info.length, 0u);
    EXPECT_EQ(grantsAtReady, 1);
    EXPECT_EQ(irqsAtReady, 0u);
    EXPECT_EQ(fake().irqReceivers, std::vector<int>{1});
    ASSERT_NE(server.keyDecoder(), nullptr);
    ASSERT_NE(server.clientList(), nullptr);
    EXPECT_EQ(server.clientList()->size(), 0);
}

// The server ends the process, so it is held where the leak checker sees it.
KeyboardServer* endingServer = nullptr;

void startWithOutputOnStderr() {
    // The message is printed to standard output, so descriptor 1 is pointed at stderr before the
    // server starts.
    dup2(2, 1);  // a death test sees only the child's stderr
    endingServer = new KeyboardServer();
    endingServer->start();
}

TEST(KeyboardServerStart, NoMonitorEndsWithStatusOne) {
    FakePlatform::reset();
    EXPECT_EXIT(startWithOutputOnStderr(), ::testing::ExitedWithCode(1), "^KeyBoardServer:MONITOR not found\n$");
}

// A nonzero send result means failure. Unlike a missing monitor it is not fatal: the server prints
// a line and still asks for its interrupt.
TEST(KeyboardServerStart, FailedReadyNoticeIsReportedAndServerGoesOn) {
    FakePlatform::reset();
    fake().mainThreads["MONITOR.BIN"] = kMonitor;
    fake().sendResult = [](uint32_t, const MessageInfo&) { return 1; };
    KeyboardServer server;
    ::testing::internal::CaptureStdout();
    server.start();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "KeyBoardServer:INIT error\n");
    EXPECT_EQ(fake().irqReceivers, std::vector<int>{1});
}

TEST_F(KeyboardServerTest, NewestClientGetsEachEventFirstInOneZeroedRecord) {
    registerSelf(A);
    registerSelf(B);
    press(0x1E);  // A key
    // Registered as A then B, served as B then A.
    ASSERT_EQ(receivers(), (std::vector<uint32_t>{B, A}));
    for (const SentMessage& s : fake().sent) {
        EXPECT_EQ(s.info.code, MSG_KEY_EVENT);
        EXPECT_EQ(s.info.arg1, 0x41u);
        EXPECT_EQ(s.info.arg2, KEYMOD_DOWN | KEYMOD_CHAR);
        EXPECT_EQ(s.info.arg3, static_cast<uint32_t>('a'));
        EXPECT_EQ(s.info.length, 0u);
        EXPECT_THAT(s.info.str, ::testing::Each('\0'));
    }
    // Compares raw bytes, padding included, so the record must be zeroed as a whole and not just
    // field by field.
    EXPECT_EQ(memcmp(&fake().sent[0].info, &fake().sent[1].info, sizeof(MessageInfo)), 0);
}

TEST_F(KeyboardServerTest, PressAndReleaseAreTwoEvents) {
    registerSelf(A);
    press(0x48);
    // 0xC8 is 0x48 with the top bit set, the release of the same key.
    press(0xC8);
    ASSERT_EQ(fake().sent.size(), 2u);
    EXPECT_EQ(fake().sent[0].info.arg2, KEYMOD_DOWN | KEYMOD_CHAR);
    EXPECT_EQ(fake().sent[1].info.arg2, KEYMOD_UP | KEYMOD_CHAR);
}

// 0xE0 changes the meaning of the next key byte, and the 0xFA in between must not use it up. If it
// did, 0x48 would decode as the keypad key 0x68 instead of 0x26.
TEST_F(KeyboardServerTest, PrefixAndAcknowledgeBytesSendNothing) {
    registerSelf(A);
    press(0xE0);
    press(0xFA);
    EXPECT_TRUE(fake().sent.empty());
    press(0x48);  // with the prefix still pending: Up
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_EQ(fake().sent[0].info.arg1, 0x26u);
}

// The list keeps duplicates, so a thread registered twice gets each event twice. Unregistering
// removes one entry, not both.
TEST_F(KeyboardServerTest, DuplicateRegistrationsEachGetTheEvent) {
    registerSelf(A);
    registerSelf(A);
    press(0x1E);
    EXPECT_EQ(receivers(), (std::vector<uint32_t>{A, A}));
    unregisterSelf(A);
    fake().sent.clear();
    press(0x9E);
    EXPECT_EQ(receivers(), (std::vector<uint32_t>{A}));
}

// The failing clients are the first and the last one served, with a live one between them.
// Dropping an entry while walking the list must neither skip B nor end the walk early.
TEST_F(KeyboardServerTest, DeadClientsAreDroppedInTheSameEvent) {
    registerSelf(A);
    registerSelf(B);
    registerSelf(C);
    const std::set<uint32_t> dead = {A, C};
    fake().sendResult = [&](uint32_t to, const MessageInfo&) { return dead.count(to) ? 1 : 0; };

    ::testing::internal::CaptureStdout();
    press(0x1E);
    // Thread ids are printed in hex and without a line end, so the two messages run together.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "send error to pid = c3send error to pid = a1");
    EXPECT_EQ(receivers(), (std::vector<uint32_t>{C, B, A}));

    fake().sent.clear();
    ::testing::internal::CaptureStdout();
    // The release reaches B alone and prints nothing, which shows the dead clients were removed
    // during the press.
    press(0x9E);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(receivers(), (std::vector<uint32_t>{B}));
    EXPECT_EQ(server.clientList()->size(), 1);
}

// The byte must be read and decoded even with no one to tell. Otherwise the Shift press would be
// lost and the later key would arrive as 'a' instead of 'A'.
TEST_F(KeyboardServerTest, InterruptWithoutClientsStillReadsAndDecodes) {
    press(0x2A);  // left Shift down, nobody listening
    ASSERT_EQ(fake().portLog.size(), 1u);
    EXPECT_FALSE(fake().portLog[0].write);
    EXPECT_EQ(fake().portLog[0].port, 0x60);
    EXPECT_EQ(fake().portLog[0].width, 8);
    EXPECT_TRUE(fake().sent.empty());

    registerSelf(A);
    press(0x1E);
    ASSERT_EQ(fake().sent.size(), 1u);
    EXPECT_EQ(fake().sent[0].info.arg2, KEYMOD_DOWN | KEYMOD_SHIFT | KEYMOD_CHAR);
    EXPECT_EQ(fake().sent[0].info.arg3, static_cast<uint32_t>('A'));
}

TEST_F(KeyboardServerTest, RegistrationActsOnlyOnTheSendersOwnThread) {
    // The rows run in order on one server, so each count builds on the rows before. arg1 names the
    // thread to act on and must equal the sender. A refusal answers 1 and leaves the list alone,
    // while removing a thread that is not registered answers 0.
    const struct {
        uint32_t from;
        uint32_t code;
        uint32_t arg1;
        uint32_t replyArg1;
        int32_t clientsAfter;
    } steps[] = {
        {B, MSG_KEY_REGISTER, A, 1, 0},    // forged: refused
        {A, MSG_KEY_REGISTER, A, 0, 1},    // done: 0, 0, no text
        {B, MSG_KEY_UNREGISTER, A, 1, 1},  // forged: refused
        {B, MSG_KEY_UNREGISTER, B, 0, 1},  // not registered: nothing to do, still done
        {A, MSG_KEY_UNREGISTER, A, 0, 0},
    };
    for (const auto& s : steps) {
        fake().replies.clear();
        deliver(s.from, s.code, s.arg1);
        ASSERT_EQ(fake().replies.size(), 1u);
        EXPECT_EQ(fake().replies[0].to, s.from);
        EXPECT_EQ(fake().replies[0].code, s.code);
        EXPECT_EQ(fake().replies[0].arg1, s.replyArg1);
        EXPECT_EQ(fake().replies[0].arg2, 0u);
        EXPECT_EQ(fake().replies[0].text, "");
        EXPECT_EQ(server.clientList()->size(), s.clientsAfter);
    }
}

TEST_F(KeyboardServerTest, OtherCodesAreIgnoredWithoutReply) {
    registerSelf(A);
    fake().replies.clear();
    // The server's own outgoing codes are among these: coming in, they must cause no reply, no
    // send and no port read.
    for (uint32_t code : {3u, 0u, uint32_t{MSG_READY}, uint32_t{MSG_KEY_EVENT}, 9999u}) deliver(A, code, A);
    EXPECT_TRUE(fake().replies.empty());
    EXPECT_TRUE(fake().sent.empty());
    EXPECT_TRUE(fake().portLog.empty());
    EXPECT_EQ(server.clientList()->size(), 1);
}

TEST_F(KeyboardServerTest, SharedTextIsPrintedWithinItsRegion) {
    const struct {
        std::vector<uint8_t> region;
        const char* printed;
    } cases[] = {
        {{'h', 'i', 0, 'x'}, "[share!]hi\n"},
        {{'a', 'b', 'c'}, "[share!]abc\n"},  // no NUL: up to the region's end
        {{0}, "[share!]\n"},
    };
    for (const auto& c : cases) {
        // The region's size is all that bounds a text without a NUL; the first case shows that a
        // NUL before the end stops the printing earlier.
        fake().regions[7] = c.region;
        fake().unmapped.clear();
        ::testing::internal::CaptureStdout();
        deliver(A, MSG_SHARED_TEXT, 7);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(fake().unmapped, std::vector<uint32_t>{7});
    }

    ::testing::internal::CaptureStdout();
    deliver(A, MSG_SHARED_TEXT, 42);  // no such region
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The 7 is left from the last table row. The unmap is requested for 42 as well, although no
    // such region exists.
    EXPECT_EQ(fake().unmapped, (std::vector<uint32_t>{7, 42}));
    EXPECT_TRUE(fake().replies.empty());
}

// The whole program: start-up, then the loop until the script runs out; the
// fake's end-of-script hook prints what went out.
void runScriptedProgram() {
    FakePlatform::reset();
    FakePlatform& p = fake();
    p.mainThreads["MONITOR.BIN"] = kMonitor;
    p.script(MSG_KEY_REGISTER, A, 0, 0, A);
    p.script(MSG_INTERRUPT);
    p.script(3);
    p.script(MSG_INTERRUPT);
    // One byte for each scripted interrupt: the press of the A key, then its release. The code 3
    // between them must not read the port.
    p.portReads[0x60] = {0x1E, 0x9E};
    // Prints all sends first and the replies after them, so the place of "reply 0" in the text
    // says nothing about when it was sent. Receiver and modifiers are in hex, the message code in
    // decimal.
    p.onReceiveExhausted = [] {
        std::string log;
        for (const SentMessage& s : fake().sent) {
            char line[64];
            snprintf(line, sizeof line, "%x:%u:%x;", s.to, s.info.code, s.info.arg2);
            log += line;
        }
        for (const ReplyRecord& r : fake().replies) log += "reply " + std::to_string(r.arg1) + ";";
        fprintf(stderr, "%s\n", log.c_str());
    };
    tarn_main(nullptr);
}

TEST(KeyboardServerProgram, ServesMessagesInOrder) {
    // First comes the ready notice to the monitor, thread 0x10, then the press (81) and the
    // release (82) to client 0xA1, and last the accepted registration. The exit code shows that
    // the loop ran until the script was used up.
    EXPECT_EXIT(runScriptedProgram(), ::testing::ExitedWithCode(FakePlatform::kScriptEnded),
                "^10:5:0;a1:514:81;a1:514:82;reply 0;\n$");
}

}  // namespace
