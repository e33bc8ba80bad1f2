#include "kernel_core/present_clock.h"

#include <gtest/gtest.h>

namespace tarn::core {
namespace {

TEST(PresentClockTest, TicksFallOnSixtiethsOfASecond) {
    struct Case {
        uint64_t now;
        uint64_t next;
        int ms;
    };
    const Case cases[] = {
        {0, 16666, 17},       {1, 16666, 17},         {16665, 16666, 1},
        {16666, 33333, 17},   {16667, 33333, 17},     {33332, 33333, 1},
        {999999, 1000000, 1}, {1000000, 1016666, 17}, {3600000000ull, 3600016666ull, 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresentClock::nextTickMicros(c.now), c.next) << c.now;
        EXPECT_EQ(PresentClock::msToNextTick(c.now), c.ms) << c.now;
    }
}

TEST(PresentClockTest, WaitersAreAnsweredAtTheNextTickInOrder) {
    PresentClock clock;
    uint32_t out[PresentClock::kMaxWaiters];
    bool armed = false;
    ASSERT_TRUE(clock.wait(7, 1000, &armed));
    EXPECT_TRUE(armed);
    ASSERT_TRUE(clock.wait(8, 5000, &armed));
    EXPECT_FALSE(armed);  // one timer for all
    ASSERT_TRUE(clock.wait(9, 6000));
    EXPECT_EQ(clock.deadlineMicros(), 16666u);
    clock.forget(8);
    EXPECT_EQ(clock.tick(16665, out), 0u);  // early: nothing yet
    EXPECT_TRUE(clock.armed());
    ASSERT_EQ(clock.tick(16666, out), 2u);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[1], 9u);
    EXPECT_FALSE(clock.armed());
    EXPECT_EQ(clock.tick(40000, out), 0u);

    // A tick taken a little before its boundary (a kernel's timer counts
    // whole milliseconds) still answers that boundary once: the present that
    // follows at once waits for the next one.
    ASSERT_TRUE(clock.wait(7, 30000, &armed));
    EXPECT_EQ(clock.deadlineMicros(), 33333u);
    ASSERT_EQ(clock.tick(clock.deadlineMicros(), out), 1u);
    ASSERT_TRUE(clock.wait(7, 33100, &armed));
    EXPECT_EQ(clock.deadlineMicros(), 50000u);
    ASSERT_EQ(clock.tick(50000, out), 1u);
    ASSERT_TRUE(clock.wait(7, 49900, &armed));  // answered early, presents again before the boundary
    EXPECT_EQ(clock.deadlineMicros(), 66666u);
    ASSERT_EQ(clock.tick(66666, out), 1u);

    // A present after a pause waits for the boundary after it, not a stale one.
    ASSERT_TRUE(clock.wait(7, 100000, &armed));
    EXPECT_TRUE(armed);
    EXPECT_EQ(clock.deadlineMicros(), 116666u);
}

TEST(PresentClockTest, AFullListRefusesTheWaiter) {
    PresentClock clock;
    for (uint32_t i = 0; i < PresentClock::kMaxWaiters; ++i) ASSERT_TRUE(clock.wait(i, 0));
    EXPECT_FALSE(clock.wait(9999, 0));
    EXPECT_EQ(clock.waiting(), PresentClock::kMaxWaiters);
}

}  // namespace
}  // namespace tarn::core
