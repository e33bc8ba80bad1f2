// 10 000 typed characters reach each of 8 registered clients complete and in
// order, and the keyboard server's memory stays flat meanwhile.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/keyboard/key_client_driver.h"
#include "tests/machine/machine_session.h"

namespace {

using namespace keytest;

// Under AddressSanitizer freed blocks wait in a quarantine before reuse, so
// a program that frees all it allocates still grows; the machine's programs
// inherit this setting and reuse freed blocks at once.
void reuseFreedMemoryAtOnce() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = getenv("ASAN_OPTIONS");
    std::string value = options ? options : "";
    value += (value.empty() ? "" : ":");
    value += "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    setenv("ASAN_OPTIONS", value.c_str(), 1);
#endif
}

TEST(KeyboardLoad, TenThousandCharactersReachEightClientsCompleteAndInOrder) {
    constexpr int kClients = 8;
    // A client's mailbox holds 1024 messages and a full one drops the client,
    // so the text goes in chunks whose events fit a mailbox (at most four per
    // character), each one taken in before the next.
    constexpr int kChunks = 40;
    constexpr int kChunkLength = 250;
    reuseFreedMemoryAtOnce();
    tarntest::MachineSession session;
    ASSERT_TRUE(session.booted()) << session.bootError();
    std::vector<std::string> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(startClient(session));
        ASSERT_FALSE(clients.back().empty()) << session.console();
        ASSERT_TRUE(session.command("send " + clients.back() + " " + kQuiet).ok);
    }

    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint32_t hash = 0;
    long presses = 0, events = 0;
    long memoryAfterFirst = -1;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        std::string text;
        for (int i = 0; i < kChunkLength; ++i) {
            const char ch = alphabet[(chunk * 7 + i * 13 + i / 5) % alphabet.size()];
            text += ch;
            hash = hash * 31u + static_cast<uint8_t>(ch);
            ++presses;
            events += (ch >= 'A' && ch <= 'Z') ? 4 : 2;  // a capital brings Shift's press and release
        }
        const tarntest::MonitorAnswer typed = session.command("type " + text);
        ASSERT_TRUE(typed.ok) << typed.error;
        ASSERT_TRUE(session.sync(120)) << "chunk " << chunk;
        if (chunk == 0) memoryAfterFirst = anonymousKiB(session, "keyboard_server");
    }
    const long memoryAtEnd = anonymousKiB(session, "keyboard_server");
    ASSERT_GT(memoryAfterFirst, 0);
    EXPECT_LE(memoryAtEnd - memoryAfterFirst, 64)
        << "KiB after the first chunk " << memoryAfterFirst << ", at the end " << memoryAtEnd;

    char expected[96];
    snprintf(expected, sizeof expected, "report events=%ld presses=%ld hash=%08x", events, presses, hash);
    for (const std::string& tid : clients) {
        ASSERT_TRUE(session.command("send " + tid + " " + kReport).ok);
        EXPECT_TRUE(session.waitOutput("^key_client\\[" + tid + "\\] " + expected + "$"))
            << "client " << tid << "\n"
            << session.console("key_client");
    }
}

}  // namespace
