// tarn-display comes back: killed, it is reaped at once (no zombie) and
// started again on the same port with the same token, and the kernel log
// says so; one that keeps ending is started again after a pause.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/machine/machine_session.h"

using tarntest::MachineSession;
using tarntest::monotonicMs;

namespace {

using tarntest::HostChild;

// The machine's children named tarn-display, zombies among them.
std::vector<HostChild> displays(pid_t parent) { return tarntest::hostChildren(parent, "tarn-display"); }

// The one live display, after waiting up to seconds for it; -1 for none.
pid_t liveDisplay(pid_t machine, pid_t other, int seconds) {
    for (long long deadline = monotonicMs() + seconds * 1000; monotonicMs() < deadline; usleep(20000)) {
        for (const HostChild& c : displays(machine))
            if (c.pid != other && c.state != 'Z') return c.pid;
    }
    return -1;
}

// The status line of GET path on the page's port ("HTTP/1.1 200 OK"), or "".
std::string statusOf(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        timeval limit = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) reply.assign(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

// Asks until the page answers 200 or seconds pass.
bool pageServes(int port, const std::string& path, int seconds) {
    for (long long deadline = monotonicMs() + seconds * 1000; monotonicMs() < deadline; usleep(50000))
        if (statusOf(port, path) == "HTTP/1.1 200 OK") return true;
    return false;
}

size_t klogCount(MachineSession& m, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : m.command("klog").lines) n += l == line;
    return n;
}

class DisplayRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access((MachineSession::buildDir() + "/machine/tarn-display").c_str(), X_OK) != 0)
            GTEST_SKIP() << "tarn-display is not built";
        machine_ = std::make_unique<MachineSession>(std::vector<std::string>{"--display", "browser", "--listen", "0"});
        ASSERT_TRUE(machine_->booted()) << machine_->bootError();
        const std::regex address("Tarn display: http://127\\.0\\.0\\.1:([0-9]+)(/[0-9a-f]+/)");
        std::smatch match;
        std::string text;
        for (long long deadline = monotonicMs() + 10000; monotonicMs() < deadline; usleep(50000)) {
            text = machine_->machineOutput();
            if (std::regex_search(text, match, address)) break;
        }
        ASSERT_FALSE(match.empty()) << text;
        port_ = std::stoi(match[1].str());
        page_ = match[2].str();
        ASSERT_TRUE(pageServes(port_, page_, 5));
    }

    std::unique_ptr<MachineSession> machine_;
    int port_ = 0;
    std::string page_;  // "/TOKEN/"
};

TEST_F(DisplayRestartTest, AKilledDisplayIsReapedAndServesTheSameAddressAgain) {
    const pid_t first = liveDisplay(machine_->pid(), -1, 5);
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const long long killedAt = monotonicMs();
    const pid_t second = liveDisplay(machine_->pid(), first, 10);
    ASSERT_GT(second, 0) << machine_->command("klog").text();
    EXPECT_TRUE(pageServes(port_, page_, 5)) << "the same port and token serve again";
    printf("the page served again %lld ms after the kill\n", monotonicMs() - killedAt);
    EXPECT_EQ(statusOf(port_, "/0123456789abcdef0123456789abcdef/").rfind("HTTP/1.1 403", 0), 0u)
        << "another token is still refused";
    for (const HostChild& c : displays(machine_->pid())) EXPECT_NE(c.pid, first) << "the killed display is left a zombie";
    EXPECT_EQ(klogCount(*machine_, "tarn-display ended: signal 9 (Killed); started again"), 1u)
        << machine_->command("klog").text();
    EXPECT_TRUE(machine_->command("info").ok) << "the machine goes on";
}

TEST_F(DisplayRestartTest, ADisplayThatKeepsEndingIsStartedAgainAfterAPause) {
    // Three quick ends in a row: the first comes back at once, the second
    // after half a second, the third after a second.
    pid_t last = -1;
    long long lastGap = 0;
    for (int i = 0; i < 3; ++i) {
        const pid_t now = liveDisplay(machine_->pid(), last, 10);
        ASSERT_GT(now, 0) << machine_->command("klog").text();
        ASSERT_EQ(kill(now, SIGKILL), 0);
        const long long killedAt = monotonicMs();
        last = now;
        const pid_t next = liveDisplay(machine_->pid(), last, 10);
        ASSERT_GT(next, 0);
        lastGap = monotonicMs() - killedAt;
        ASSERT_TRUE(pageServes(port_, page_, 5));
        if (i == 0) {
            EXPECT_LT(lastGap, 900) << "the first end is mended at once";
        }
        last = -1;
    }
    EXPECT_GE(lastGap, 900) << "the third quick end in a row is not mended at once";
    EXPECT_EQ(klogCount(*machine_, "tarn-display ended: signal 9 (Killed); started again"), 3u);
}

}  // namespace
