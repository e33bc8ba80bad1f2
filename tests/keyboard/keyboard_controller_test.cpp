/*
 * Checks a keyboard controller that queues bytes and hands them out one per read of port 0x60,
 * while port 0x64 tells whether one waits. A byte gets its interrupt, number 1, on reaching the
 * head of the queue: from push() if the queue was empty, otherwise from the read that took the
 * byte before it.
 */
#include "machine/devices/keyboard_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CountingLine : public tarn::InterruptLine {
public:
    void raise(int irq) override { raised.push_back(irq); }
    std::vector<int> raised;
};

using tarn::KeyboardController;

TEST(KeyboardController, HandsOutOneBytePerReadWithOneInterruptEach) {
    CountingLine line;
    KeyboardController kbc(line);
    EXPECT_TRUE(kbc.claims(0x60));
    EXPECT_TRUE(kbc.claims(0x64));
    EXPECT_FALSE(kbc.claims(0x61));

    EXPECT_EQ(kbc.read(0x64, 8), 0u);
    // Two E0 sequences, the second being the release of the first: 0x48 with the top bit set is
    // 0xC8. The controller counts them as four separate bytes.
    const uint8_t bytes[] = {0xE0, 0x48, 0xE0, 0xC8};
    ASSERT_TRUE(kbc.push(bytes, sizeof bytes));
    EXPECT_EQ(line.raised.size(), 1u);  // only the head byte has its interrupt yet
    EXPECT_FALSE(kbc.drained());

    std::vector<uint8_t> got;
    while (kbc.read(0x64, 8) & KeyboardController::kStatusOutputFull) {
        got.push_back(static_cast<uint8_t>(kbc.read(0x60, 8)));
        // Interrupts stay one ahead of the reads until the queue is empty: 2 after the first read,
        // 4 after the third and still 4 after the fourth.
        EXPECT_EQ(line.raised.size(), got.size() + (kbc.drained() ? 0 : 1));
    }
    EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(line.raised, std::vector<int>(4, 1));
    EXPECT_TRUE(kbc.drained());
    EXPECT_EQ(kbc.read(0x60, 8), 0u);  // nothing waits: reads as no key
    EXPECT_EQ(line.raised.size(), 4u);

    kbc.raisePending();  // nothing waits: no interrupt
    EXPECT_EQ(line.raised.size(), 4u);
    ASSERT_TRUE(kbc.push(bytes, 1));
    // The push raised the fifth interrupt; this call raises a sixth for the same byte, which is
    // still waiting.
    kbc.raisePending();
    EXPECT_EQ(line.raised.size(), 6u);
}

TEST(KeyboardController, OverflowIsCountedAndLogged) {
    CountingLine line;
    KeyboardController kbc(line);
    std::vector<std::string> log;
    kbc.setLog([&](const std::string& text) { log.push_back(text); });

    // Room is left for two bytes, so the push of five keeps 1 and 2, drops three and returns false
    // although part of it was taken.
    std::vector<uint8_t> many(KeyboardController::kCapacity - 2, 0x1E);
    ASSERT_TRUE(kbc.push(many.data(), many.size()));
    const uint8_t five[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(kbc.push(five, sizeof five));
    EXPECT_EQ(kbc.overflowCount(), 3u);
    EXPECT_EQ(kbc.pending(), KeyboardController::kCapacity);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("3 of 5 bytes dropped"), std::string::npos) << log[0];

    // What was kept comes out in order: the last kept bytes are 1 and 2.
    for (size_t i = 0; i < many.size(); ++i) kbc.read(0x60, 8);
    EXPECT_EQ(kbc.read(0x60, 8), 1u);
    EXPECT_EQ(kbc.read(0x60, 8), 2u);
    EXPECT_TRUE(kbc.drained());
    // One interrupt for each byte kept; the three dropped bytes never raise any.
    EXPECT_EQ(line.raised.size(), KeyboardController::kCapacity);
}

}  // namespace
