// The platform's own System API calls for messages, program starts and the
// key registration, run on the fake platform's kernel transport.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform/hosted_api.h"
#include "platform/kernel_log.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"
#include "platform/programs.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Thread id the tests give to keyboard_server, used both as the destination of requests and as the
// sender of its answers.
constexpr uint32_t kKeyboard = 0x42;

class MessageApiTest : public ::testing::Test {
protected:
    void SetUp() override { FakePlatform::reset(); }
    // Bound before SetUp runs, so the tests rely on reset() restoring the same object in place.
    FakePlatform& p = FakePlatform::instance();
};

TEST_F(MessageApiTest, SendCutsTheTextLengthAndClearsTheSender) {
    MessageInfo m{};
    m.code = 7;
    m.from = 0x99;  // a forged sender is not passed on
    m.length = 5000;
    // Fills the whole text with no NUL, so the send has to limit the length itself.
    memset(m.str, 'x', sizeof m.str);
    ASSERT_EQ(TarnAPI::Message::send(3, &m), 0);
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].to, 3u);
    // The claimed 5000 is cut to one less than the buffer, which leaves room for a terminating
    // NUL.
    EXPECT_EQ(p.sent[0].info.length, sizeof m.str - 1);
    EXPECT_EQ(p.sent[0].info.from, 0u);
    // A null message is refused with 1 and nothing is sent, as the unchanged count shows.
    EXPECT_EQ(TarnAPI::Message::send(3, nullptr), 1);
    EXPECT_EQ(p.sent.size(), 1u);
}

TEST_F(MessageApiTest, ReplyGoesToTheSenderWithTheCode) {
    MessageInfo request{};
    request.from = 5;
    request.code = 77;
    ASSERT_EQ(TarnAPI::Message::reply(&request, 1, 2, "ok"), 0);
    ASSERT_EQ(p.sent.size(), 1u);
    // The request's sender becomes the destination and its code is repeated, so the requester can
    // match the answer to its question.
    EXPECT_EQ(p.sent[0].to, 5u);
    EXPECT_EQ(p.sent[0].info.code, 77u);
    EXPECT_EQ(p.sent[0].info.arg1, 1u);
    EXPECT_EQ(p.sent[0].info.arg2, 2u);
    EXPECT_STREQ(p.sent[0].info.str, "ok");
}

TEST_F(MessageApiTest, CombinedCallsSendAsSendAndReplyDoThenReceive) {
    // A reply with the wait for the next request: as reply, and the receive
    // happens even when the reply fails.
    p.sendResult = [](uint32_t, const MessageInfo&) { return 1; };
    // The arguments used here are the code first, then arg1, and the sender last: this queues code
    // 9 from thread 4.
    p.script(9, 0, 0, 0, 4);
    MessageInfo request{};
    request.from = 5;
    request.code = 77;
    MessageInfo next{};
    // Starts at -1, a value neither outcome gives, so the check proves that the call wrote it.
    int replied = -1;
    // The return value tells only how the receive went; the failed send is reported through
    // `replied`.
    ASSERT_EQ(tarnhost_reply_receive(&request, 1, 2, "ok", &next, &replied), 0);
    EXPECT_EQ(replied, 1);
    EXPECT_EQ(next.code, 9u);
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].to, 5u);
    EXPECT_EQ(p.sent[0].info.code, 77u);
    EXPECT_EQ(p.sent[0].info.arg1, 1u);
    EXPECT_STREQ(p.sent[0].info.str, "ok");

    // A request with the wait for its answer: a failed send waits for nothing.
    p.script(8, 0, 0, 0, 3);
    MessageInfo out{}, answer{};
    out.code = 8;
    out.from = 0x99;
    out.length = 5000;
    int sent = -1;
    EXPECT_NE(tarnhost_send_receive_from(3, &out, &answer, 3, 8, -1, &sent), 0);
    EXPECT_EQ(sent, 1);
    // The fake records refused sends too, so the cleaned sender and length can be checked on this
    // one.
    ASSERT_EQ(p.sent.size(), 2u);
    EXPECT_EQ(p.sent[1].info.from, 0u);
    EXPECT_EQ(p.sent[1].info.length, sizeof out.str - 1);
    p.sendResult = nullptr;
    ASSERT_EQ(tarnhost_send_receive_from(3, &out, &answer, 3, 8, -1, &sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(answer.from, 3u);
    EXPECT_NE(tarnhost_send_receive_from(3, nullptr, &answer, 3, 8, 0, &sent), 0);
}

TEST_F(MessageApiTest, ReceiveFromLeavesOtherMessagesInOrder) {
    p.script(1, 0, 0, 0, 3);
    p.script(2, 0, 0, 0, 4);
    p.script(3, 0, 0, 0, 3);
    MessageInfo got{};
    // Both the sender and the code must match: code 1 comes from the right thread and is still
    // passed over, as is thread 4's message.
    ASSERT_EQ(tarnhost_receive_from(&got, 3, 3, 0), 0);
    EXPECT_EQ(got.code, 3u);
    EXPECT_EQ(tarnhost_receive_from(&got, 9, 0, 0), 1) << "nothing from thread 9";
    // The two messages passed over come out in their original order, and the empty queue then
    // gives 1 instead of waiting.
    ASSERT_EQ(tarnhost_try_receive(&got), 0);
    EXPECT_EQ(got.code, 1u);
    ASSERT_EQ(TarnAPI::Message::receive(&got), 0);
    EXPECT_EQ(got.code, 2u);
    EXPECT_EQ(tarnhost_try_receive(&got), 1);
}

TEST_F(MessageApiTest, KeyRegistrationTakesOnlyTheServersAnswer) {
    const struct {
        const char* name;
        bool server;      // a keyboard_server runs
        bool answered;    // it answers in time
        uint32_t answer;  // its arg1: 0 is done, anything else a refusal
        int expected;
    } cases[] = {
        {"done", true, true, 0, 1},
        {"refused", true, true, 1, 0},
        {"no answer", true, false, 0, 0},
        {"no server", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        FakePlatform::reset();
        if (c.server) p.mainThreads["keyboard_server"] = kKeyboard;
        // It comes from the same thread as the answer, so matching on the sender alone would take
        // this key for the answer.
        p.script(MSG_KEY_EVENT, 30, 0, 0, kKeyboard);  // a key before the answer stays queued
        if (c.answered) p.script(MSG_KEY_REGISTER, c.answer, 0, 0, kKeyboard);
        // The result is 1 for success and 0 for failure, the reverse of the send and receive
        // calls, which give 0 on success.
        EXPECT_EQ(tarnapi_register_to_server(1, 1), c.expected) << c.name;
        ASSERT_EQ(p.sent.size(), c.server ? 1u : 0u) << c.name;
        if (c.server) {
            EXPECT_EQ(p.sent[0].to, kKeyboard) << c.name;
            EXPECT_EQ(p.sent[0].info.code, static_cast<uint32_t>(MSG_KEY_REGISTER)) << c.name;
            // The request carries the caller's own thread id in arg1.
            EXPECT_EQ(p.sent[0].info.arg1, p.ownThread) << c.name;
        }
        // In each case the key event must still be first in the queue, so a wait that fails loses
        // no input either.
        ASSERT_FALSE(p.incoming.empty()) << c.name;
        EXPECT_EQ(p.incoming.front().code, static_cast<uint32_t>(MSG_KEY_EVENT)) << c.name;
    }
    EXPECT_EQ(tarnapi_register_to_server(2, 1), 0) << "only the keyboard server takes registrations";
}

TEST_F(MessageApiTest, ProgramStartsCheckThePathFirst) {
    // A start result of 3 cannot be confused with the 1 that a refused path gives.
    p.startResult = [](const std::string&, int) { return 3; };
    EXPECT_EQ(tarnapi_call_process_execute_file("/APPS/x", 1), 3);
    ASSERT_EQ(p.starts.size(), 1u);
    EXPECT_EQ(p.starts[0].path, "/APPS/x");
    EXPECT_EQ(p.starts[0].flag, 1);
    // A path of exactly the maximum length is still accepted; one character more is refused.
    const std::string longest(tarn_transport::kMaxProgramPath, 'a');
    EXPECT_EQ(tarnapi_call_process_execute_file(longest.c_str(), 0), 3);
    EXPECT_EQ(tarnapi_call_process_execute_file((longest + "a").c_str(), 0), 1);
    EXPECT_EQ(tarnapi_call_process_execute_file(nullptr, 0), 1);
    EXPECT_EQ(p.starts.size(), 2u) << "a refused path reaches no kernel";
    EXPECT_EQ(tarnapi_kernel_log_print(nullptr), 0);
    EXPECT_TRUE(p.kernelLog.empty());
}

}  // namespace
