#include "kernel_core/present_clock.h"

#include <gtest/gtest.h>

namespace tarn::core {
namespace {

TEST(PresentClockTest, TicksFallOnSixtiethsOfASecond) {
    struct Case {
        uint64_t now;
        uint64_t next;
    };
    const Case cases[] = {
        {0, 16666},       {1, 16666},       {16665, 16666},   {16666, 33333},          {16667, 33333},
        {33332, 33333}, {999999, 1000000}, {1000000, 1016666}, {3600000000ull, 3600016666ull},
    };
    for (const Case& c : cases) EXPECT_EQ(PresentClock::nextTickMicros(c.now), c.next) << c.now;
}

// A timer counting whole milliseconds is due at now / 1000 + delay on its own
// millisecond count: the delay must bring it to the deadline's millisecond or
// past it, however far into its millisecond now is, so it never fires early.
TEST(PresentClockTest, TheTimerDelayNeverFiresBeforeTheDeadline) {
    struct Case {
        uint64_t armedAt;  // the present that armed the clock
        uint64_t now;      // when the timer is set
        int ms;
    };
    const Case cases[] = {
        {0, 0, 17},          // deadline 16666: due at ms 17
        {15500, 15500, 2},   // 1.2 ms to go, but 15.5 ms into ms 15
        {16600, 16600, 1},   // 66 us to go
        {30000, 30000, 4},   // deadline 33333
        {30000, 33333, 0},   // at the deadline: due at once
        {30000, 40000, 0},   // past it
        {999999, 999999, 1}, // deadline 1000000 on a millisecond
    };
    for (const Case& c : cases) {
        PresentClock clock;
        ASSERT_TRUE(clock.wait(1, c.armedAt));
        const int ms = clock.msToDeadline(c.now);
        EXPECT_EQ(ms, c.ms) << c.armedAt << " " << c.now;
        // Where the timer fires at the earliest, nothing is answered early.
        const uint64_t firesAt = (c.now / 1000 + static_cast<uint64_t>(ms)) * 1000;
        if (c.now < clock.deadlineMicros()) {
            EXPECT_GE(firesAt, clock.deadlineMicros()) << c.armedAt;
        }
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

// A program that presents again soon after each answer, paced by a kernel
// whose timer counts whole milliseconds and fires at the earliest moment it
// may: it is answered once per refresh, 60 times a second, whatever its
// paint takes.
TEST(PresentClockTest, AProgramRepaintingAtOnceIsAnsweredOncePerRefresh) {
    const uint64_t paintMicros[] = {20, 400, 990, 5000, 15000};
    for (uint64_t paint : paintMicros) {
        PresentClock clock;
        uint32_t out[PresentClock::kMaxWaiters];
        uint64_t now = 123456;
        uint64_t lastRefresh = ~0ull;
        int answers = 0;
        while (now < 2123456) {
            bool armed = false;
            ASSERT_TRUE(clock.wait(1, now, &armed));
            ASSERT_TRUE(armed);
            size_t n = 0;
            while (n == 0) {
                now = (now / 1000 + static_cast<uint64_t>(clock.msToDeadline(now))) * 1000;
                n = clock.tick(now, out);
            }
            const uint64_t refresh = now * PresentClock::kTicksPerSecond / 1000000;
            EXPECT_NE(refresh, lastRefresh) << "answered twice in one refresh, paint " << paint << " us";
            lastRefresh = refresh;
            ++answers;
            now += paint;
        }
        EXPECT_GE(answers, 118) << paint;
        EXPECT_LE(answers, 121) << paint;
    }
}

TEST(PresentClockTest, AFullListRefusesTheWaiter) {
    PresentClock clock;
    for (uint32_t i = 0; i < PresentClock::kMaxWaiters; ++i) ASSERT_TRUE(clock.wait(i, 0));
    EXPECT_FALSE(clock.wait(9999, 0));
    EXPECT_EQ(clock.waiting(), PresentClock::kMaxWaiters);
}

}  // namespace
}  // namespace tarn::core
