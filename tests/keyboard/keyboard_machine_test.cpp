// The keyboard server on a booted machine, with key_client programs as its
// clients: keys pressed through the monitor reach every client in order, a
// client that ends is dropped, and a registration for someone else's thread
// is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keyboard/key_client_driver.h"
#include "tests/machine/machine_session.h"

namespace {

using namespace keytest;
using tarntest::MachineSession;
using tarntest::MonitorAnswer;

class KeyboardMachineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.booted()) << session.bootError(); }

    void run(const std::string& line) {
        const MonitorAnswer a = session.command(line);
        ASSERT_TRUE(a.ok) << line << ": " << a.error;
    }
    std::string client() {
        const std::string tid = startClient(session);
        EXPECT_FALSE(tid.empty()) << session.console();
        return tid;
    }
    void send(const std::string& tid, const std::string& code, const std::string& arg = "") {
        run("send " + tid + " " + code + (arg.empty() ? "" : " " + arg));
    }

    MachineSession session;
};

TEST_F(KeyboardMachineTest, EveryClientGetsEachPressAndReleaseInOrder) {
    const std::string a = client();
    const std::string b = client();
    run("sendkey a");
    run("sendkey shift-b");
    run("sendkey up");
    run("type 1!");
    ASSERT_TRUE(session.sync());
    const std::vector<std::string> expected = {
        "key=41 mod=81 chr=61", "key=41 mod=82 chr=61",                          // a
        "key=a0 mod=5 chr=0",   "key=42 mod=85 chr=42", "key=42 mod=86 chr=42",  // shift-b
        "key=a0 mod=2 chr=0",
        "key=26 mod=1 chr=0",   "key=26 mod=2 chr=0",                            // up (behind E0)
        "key=31 mod=81 chr=31", "key=31 mod=82 chr=31",                          // 1
        "key=a0 mod=5 chr=0",   "key=31 mod=85 chr=21", "key=31 mod=86 chr=21",  // !
        "key=a0 mod=2 chr=0",
    };
    EXPECT_EQ(eventsOf(session, a), expected);
    EXPECT_EQ(eventsOf(session, b), expected);
}

TEST_F(KeyboardMachineTest, KilledClientIsDroppedAndTheOthersGetEveryEvent) {
    const std::string a = client();
    const std::string b = client();
    const std::string c = client();
    run("kill " + b);
    run("sendkey x");
    ASSERT_TRUE(session.sync());
    // The error text has no line end of its own; the next line the server
    // prints completes it.
    send(a, kShare, "1");
    EXPECT_TRUE(session.waitOutput("^keyboard_server\\[[0-9a-f]+\\] send error to pid = " + b + "\\[share!\\]marker-1$"))
        << session.console("keyboard_server");

    run("sendkey y");
    ASSERT_TRUE(session.sync());
    send(c, kShare, "2");  // no second error: b is no longer tried
    EXPECT_TRUE(session.waitOutput("^keyboard_server\\[[0-9a-f]+\\] \\[share!\\]marker-2$"))
        << session.console("keyboard_server");
    const std::vector<std::string> expected = {"key=58 mod=81 chr=78", "key=58 mod=82 chr=78", "key=59 mod=81 chr=79",
                                               "key=59 mod=82 chr=79"};
    EXPECT_EQ(eventsOf(session, a), expected);
    EXPECT_EQ(eventsOf(session, c), expected);
}

TEST_F(KeyboardMachineTest, RegistrationForAnotherThreadIsRefused) {
    const std::string a = client();
    const std::string b = client();
    send(b, kUnregister);
    ASSERT_TRUE(session.waitOutput("^key_client\\[" + b + "\\] unregistered=1$"));

    send(a, kForge, "0x" + b);  // a registers b's thread
    EXPECT_TRUE(session.waitOutput("^key_client\\[" + a + "\\] forge reply arg1=1$")) << session.console();
    send(a, kForge, "0x" + a);  // its own thread: a second registration, answered 0, 0
    EXPECT_TRUE(session.waitOutput("^key_client\\[" + a + "\\] forge reply arg1=0$")) << session.console();

    run("sendkey k");
    ASSERT_TRUE(session.sync());
    EXPECT_TRUE(eventsOf(session, b).empty());
    EXPECT_EQ(eventsOf(session, a), (std::vector<std::string>{"key=4b mod=81 chr=6b", "key=4b mod=81 chr=6b",
                                                              "key=4b mod=82 chr=6b", "key=4b mod=82 chr=6b"}));
}

}  // namespace
