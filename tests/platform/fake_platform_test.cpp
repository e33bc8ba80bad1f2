#include <gtest/gtest.h>

#include "platform/tarnapi.h"
#include "tests/fakes/fake_platform.h"

class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override { FakePlatform::reset(); }
};

TEST_F(FakePlatformTest, ScriptedReceiveComesBackInOrder) {
    FakePlatform::instance().script(MSG_INTERRUPT, 1, 2, 3, 0x42);
    FakePlatform::instance().script(MSG_READY);
    MessageInfo info;
    ASSERT_EQ(TarnAPI::Message::receive(&info), 0);
    EXPECT_EQ(info.code, MSG_INTERRUPT);
    EXPECT_EQ(info.arg3, 3u);
    EXPECT_EQ(info.from, 0x42u);
    ASSERT_EQ(TarnAPI::Message::receive(&info), 0);
    EXPECT_EQ(info.code, MSG_READY);
}

TEST_F(FakePlatformTest, ReceiveOnAnEmptyScriptEndsTheProcess) {
    MessageInfo info;
    // The exit happens in a child process, so the test run itself goes on. A receive loop under
    // test can thus be ended by letting its script run out, and recognised by this exit code.
    EXPECT_EXIT(TarnAPI::Message::receive(&info), ::testing::ExitedWithCode(FakePlatform::kScriptEnded), "");
}

TEST_F(FakePlatformTest, SendsAndRepliesAreRecorded) {
    FakePlatform& p = FakePlatform::instance();
    EXPECT_EQ(TarnAPI::Message::send(7, MSG_KEY_EVENT, 0x41, KEYMOD_DOWN, 'a'), 0);
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].to, 7u);
    EXPECT_EQ(p.sent[0].info.code, MSG_KEY_EVENT);
    EXPECT_EQ(p.sent[0].info.arg1, 0x41u);
    // The sender is filled in by the fake, since send takes only the receiver.
    EXPECT_EQ(p.sent[0].info.from, p.ownThread);

    // The hook decides the result of later sends: 1 for thread 9, 0 for others.
    p.sendResult = [](uint32_t to, const MessageInfo&) { return to == 9 ? 1 : 0; };
    EXPECT_EQ(TarnAPI::Message::send(9, MSG_READY), 1);

    MessageInfo request;
    TarnAPI::Message::create(&request, MSG_KEY_REGISTER, 5, 0, 0, nullptr);
    // A reply goes to the thread in from, so it is set by hand for a request that was never
    // received.
    request.from = 5;
    TarnAPI::Message::reply(&request, 1, 0, nullptr);
    ASSERT_EQ(p.replies.size(), 1u);
    EXPECT_EQ(p.replies[0].to, 5u);
    EXPECT_EQ(p.replies[0].arg1, 1u);
}

TEST_F(FakePlatformTest, PortsAreScriptedAndRecorded) {
    FakePlatform& p = FakePlatform::instance();
    // Each read takes the next value from this port's queue.
    p.portReads[0x60] = {0x1E, 0x9E};
    EXPECT_EQ(inp8(0x60), 0x1E);
    EXPECT_EQ(inp8(0x60), 0x9E);
    EXPECT_EQ(inp8(0x60), 0xFF);  // script used up: the default, cut to the width
    outp32(0xCF8, 0x80001800u);
    // The three reads are logged too, which puts the write at index 3.
    ASSERT_EQ(p.portLog.size(), 4u);
    EXPECT_TRUE(p.portLog[3].write);
    EXPECT_EQ(p.portLog[3].width, 32);
    EXPECT_EQ(p.portLog[3].value, 0x80001800u);
}

TEST_F(FakePlatformTest, LookupsKernelLogAndRegions) {
    FakePlatform& p = FakePlatform::instance();
    p.mainThreads["MONITOR.BIN"] = 3;
    EXPECT_EQ(TarnAPI::Message::lookupMainThread("MONITOR.BIN"), 3u);
    // A name that was not registered gives THREAD_NONE, not an error or thread 0 by assumption.
    EXPECT_EQ(TarnAPI::Message::lookupMainThread("INIT"), THREAD_NONE);
    EXPECT_EQ(TarnAPI::System::getParentThreadID(), THREAD_NONE);
    tarnapi_kernel_log_print("boot");
    EXPECT_EQ(p.kernelLog, std::vector<std::string>{"boot"});
    const uint32_t handle = TarnAPI::MemoryMap::create(16);
    uint8_t* region = TarnAPI::MemoryMap::map(handle);
    ASSERT_NE(region, nullptr);
    // A handle that create did not return maps to a null pointer.
    EXPECT_EQ(TarnAPI::MemoryMap::map(handle + 100), nullptr);
}
