/*
 * Tests the mailbox as a bounded queue with an optional waiting receive. deliver stamps the sender
 * and either queues the message, refuses it as Full, or hands it over to a matching wait; take
 * then removes the oldest message that fits a sender and code filter. The cases follow messages
 * along these paths and check the result, the order of what remains and the size. FixedMailbox
 * serves all but the last test, where ShortMailbox limits the slots to reach the out-of-memory
 * path.
 */
#include "kernel_core/mailbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarn::core {
namespace {

MessageInfo message(uint32_t code, uint32_t arg1 = 0) {
    MessageInfo m{};
    m.code = code;
    m.arg1 = arg1;
    return m;
}

// A mailbox whose memory runs out after a number of slots.
class ShortMailbox : public Mailbox {
public:
    explicit ShortMailbox(uint32_t slots) : available_(slots) {}
    int released = 0;

protected:
    // Null means there is no memory for that position, which deliver has to report as Full. slots_
    // has eight entries, so a test must not ask for more than eight slots.
    MessageInfo* slot(uint32_t position) override {
        if (position >= available_) return nullptr;
        return &slots_[position];
    }
    void releaseSlots() override { ++released; }

private:
    uint32_t available_;
    MessageInfo slots_[8];
};

struct TakeCase {
    const char* name;
    uint32_t from;
    uint32_t code;
    int takenArg;               // arg1 of the message taken, -1 for none
    std::vector<int> leftArgs;  // arg1 of what stays, in order
};

TEST(MailboxTest, TakeSelectsBySenderAndCodeAndKeepsTheOthersInOrder) {
    // arg1 numbers the messages: (from, code) = 0:(5,10) 1:(6,20) 2:(5,20) 3:(6,10)
    const TakeCase cases[] = {
        {"anyone, any code: the oldest", THREAD_NONE, 0, 0, {1, 2, 3}},
        {"by code", THREAD_NONE, 20, 1, {0, 2, 3}},
        {"by sender", 6, 0, 1, {0, 2, 3}},
        {"by sender and code", 6, 10, 3, {0, 1, 2}},
        {"sender matches, code does not", 5, 30, -1, {0, 1, 2, 3}},
        {"code matches, sender does not", 7, 10, -1, {0, 1, 2, 3}},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = std::make_unique<FixedMailbox>();
        const uint32_t senders[] = {5, 6, 5, 6}, codes[] = {10, 20, 20, 10};
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_EQ(box->deliver(message(codes[i], i), senders[i]), Mailbox::Delivery::Queued);
        MessageInfo got{};
        // For the -1 cases take must return false and, as the drain below shows, leave the queue
        // as it was.
        ASSERT_EQ(box->take(c.from, c.code, got), c.takenArg >= 0);
        if (c.takenArg >= 0) {
            EXPECT_EQ(static_cast<int>(got.arg1), c.takenArg);
            if (c.from != THREAD_NONE) {
                EXPECT_EQ(got.from, c.from);
            }
            if (c.code != 0) {
                EXPECT_EQ(got.code, c.code);
            }
        }
        // Draining with the widest filter, THREAD_NONE and code 0, shows the remaining messages in
        // queue order: after code 20 has taken message 1, messages 0, 2 and 3 are left.
        std::vector<int> left;
        while (box->take(THREAD_NONE, 0, got)) left.push_back(static_cast<int>(got.arg1));
        EXPECT_EQ(left, c.leftArgs);
    }
}

TEST(MailboxTest, HoldsAtMostTheLimitAndTakesAgainOnceRoomIsMade) {
    auto box = std::make_unique<FixedMailbox>();
    for (uint32_t i = 0; i < Mailbox::kLimit; ++i) ASSERT_EQ(box->deliver(message(1, i), 2), Mailbox::Delivery::Queued);
    EXPECT_TRUE(box->full());
    EXPECT_EQ(box->deliver(message(1, 9999), 2), Mailbox::Delivery::Full);
    EXPECT_EQ(box->size(), Mailbox::kLimit);

    // Taking from the middle makes room; the ring wraps and order holds.
    MessageInfo got{};
    ASSERT_TRUE(box->take(THREAD_NONE, 0, got));
    EXPECT_EQ(got.arg1, 0u);
    EXPECT_EQ(box->deliver(message(7, 5000), 2), Mailbox::Delivery::Queued);
    EXPECT_EQ(box->deliver(message(1, 9999), 2), Mailbox::Delivery::Full);
    // Filtering on code 1 passes over the code 7 message, which was queued behind these and must
    // be the only one left. The refused 9999 must not turn up either.
    for (uint32_t i = 1; i < Mailbox::kLimit; ++i) {
        ASSERT_TRUE(box->take(THREAD_NONE, 1, got));
        ASSERT_EQ(got.arg1, i);
    }
    ASSERT_TRUE(box->take(THREAD_NONE, 0, got));
    EXPECT_EQ(got.arg1, 5000u);
    EXPECT_EQ(box->size(), 0u);
}

TEST(MailboxTest, AMatchingSendGoesStraightToTheWaitingReceive) {
    auto box = std::make_unique<FixedMailbox>();
    box->wait(5, 20);
    EXPECT_EQ(box->deliver(message(10, 1), 5), Mailbox::Delivery::Queued);  // wrong code
    EXPECT_EQ(box->deliver(message(20, 2), 6), Mailbox::Delivery::Queued);  // wrong sender
    EXPECT_TRUE(box->waiting());
    EXPECT_EQ(box->deliver(message(20, 3), 5), Mailbox::Delivery::HandedOver);  // the one it waits for
    EXPECT_FALSE(box->waiting());
    EXPECT_EQ(box->size(), 2u);                                             // not counted against the bound
    EXPECT_EQ(box->deliver(message(20, 4), 5), Mailbox::Delivery::Queued);  // the wait is over

    MessageInfo got{};
    // Message 3 was never counted in size(), but take still finds it, and before message 4, which
    // was sent later. The two queued at first fail this filter and stay.
    ASSERT_TRUE(box->take(5, 20, got));
    EXPECT_EQ(got.arg1, 3u);
    ASSERT_TRUE(box->take(5, 20, got));
    EXPECT_EQ(got.arg1, 4u);
}

TEST(MailboxTest, AHandOverGoesIntoTheReceivesOwnRecord) {
    auto box = std::make_unique<FixedMailbox>();
    MessageInfo record{};
    box->wait(THREAD_NONE, 20, &record);
    MessageInfo m = message(20, 7);
    m.length = 500;
    EXPECT_EQ(box->deliver(m, 5), Mailbox::Delivery::HandedOver);
    EXPECT_EQ(record.arg1, 7u);  // there already, stamped and cut
    EXPECT_EQ(record.from, 5u);
    EXPECT_EQ(record.length, sizeof record.str - 1);
    // The message already sits in record, so this call only reports the hand-over, and does so
    // once. The second call returns false and take finds nothing, so the message is not received
    // twice.
    EXPECT_TRUE(box->takeHandedInPlace());
    EXPECT_FALSE(box->takeHandedInPlace());
    MessageInfo got{};
    EXPECT_FALSE(box->take(THREAD_NONE, 0, got));

    // Without a record it is kept in the mailbox until taken.
    box->wait(THREAD_NONE, 0);
    EXPECT_EQ(box->deliver(message(3, 8), 5), Mailbox::Delivery::HandedOver);
    EXPECT_FALSE(box->takeHandedInPlace());
    ASSERT_TRUE(box->take(THREAD_NONE, 0, got));
    EXPECT_EQ(got.arg1, 8u);
}

TEST(MailboxTest, AFullMailboxStillHandsOverToItsWaitingReceive) {
    auto box = std::make_unique<FixedMailbox>();
    for (uint32_t i = 0; i < Mailbox::kLimit; ++i) box->deliver(message(1, i), 2);
    box->wait(THREAD_NONE, 9);
    // A message that does not match is refused without ending the wait; otherwise the code 9
    // message would be refused too.
    EXPECT_EQ(box->deliver(message(1, 0), 2), Mailbox::Delivery::Full);
    EXPECT_EQ(box->deliver(message(9, 0), 2), Mailbox::Delivery::HandedOver);
}

TEST(MailboxTest, StampsTheSenderAndCutsTheText) {
    auto box = std::make_unique<FixedMailbox>();
    MessageInfo m = message(1);
    m.from = 1234;  // whatever the sender claims
    // Fills the text without a terminator, so the zero checked at the last byte must come from the
    // mailbox.
    for (char& c : m.str) c = 'x';
    m.length = 5000;
    box->deliver(m, 42);
    MessageInfo got{};
    ASSERT_TRUE(box->take(THREAD_NONE, 0, got));
    EXPECT_EQ(got.from, 42u);
    EXPECT_EQ(got.length, sizeof got.str - 1);
    EXPECT_EQ(got.str[sizeof got.str - 1], 0);
}

TEST(MailboxTest, NoMemoryRefusesAndClearGivesItBack) {
    ShortMailbox box(2);
    EXPECT_EQ(box.deliver(message(1), 2), Mailbox::Delivery::Queued);
    EXPECT_EQ(box.deliver(message(1), 2), Mailbox::Delivery::Queued);
    EXPECT_EQ(box.deliver(message(1), 2), Mailbox::Delivery::Full);
    // clear has to drop this wait as well as the messages. It accepts any message, so if it
    // survived, the last deliver would return HandedOver instead of Queued.
    box.wait(THREAD_NONE, 0);
    box.clear();
    EXPECT_EQ(box.released, 1);
    EXPECT_EQ(box.size(), 0u);
    EXPECT_FALSE(box.waiting());
    EXPECT_EQ(box.deliver(message(1), 2), Mailbox::Delivery::Queued);
}

}  // namespace
}  // namespace tarn::core
