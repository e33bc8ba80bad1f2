// tarn-pc's client of the PC kernel's test console, against the other end
// of a socket pair standing in for COM2.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "machine/kernel/event_loop.h"
#include "machine/qemu_pc/test_console_client.h"

namespace {

TEST(TestConsoleClient, AnswersComeInOrderAndNothingBreaksTheLine) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    tarn::EventLoop loop;
    tarn::TestConsoleClient client(loop, ends[0]);

    // A name with a line break in it never reaches the PC as two commands.
    tarn::TestConsoleAnswer refused;
    client.ask("start /APPS/x\nkill 1", [&](const tarn::TestConsoleAnswer& a) { refused = a; });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "a command is one line");

    // The PC's side: reads "ps" and "start /APPS/y", answers each.
    std::thread pc([&] {
        std::string got;
        char buffer[256];
        while (got.find("start /APPS/y\n") == std::string::npos) {
            const ssize_t n = read(ends[1], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
            if (got == "ps\n") {
                const char answer[] = "TID NAME STATE STATUS\n1 MONITOR.BIN blocked -\nok\n";
                EXPECT_EQ(write(ends[1], answer, sizeof answer - 1), static_cast<ssize_t>(sizeof answer - 1));
            }
        }
        EXPECT_EQ(got, "ps\nstart /APPS/y\n");
        const char answer[] = "error: 1\n";
        EXPECT_EQ(write(ends[1], answer, sizeof answer - 1), static_cast<ssize_t>(sizeof answer - 1));
    });
    const tarn::TestConsoleAnswer ps = client.askNow("ps");
    EXPECT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.lines.size(), 2u);
    EXPECT_EQ(ps.lines[1], "1 MONITOR.BIN blocked -");
    const tarn::TestConsoleAnswer start = client.askNow("start /APPS/y");
    EXPECT_FALSE(start.ok);
    EXPECT_EQ(start.error, "1");
    pc.join();
    close(ends[1]);
}

}  // namespace
