#include "kernel_core/irq_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "kernel_core/mailbox.h"

namespace tarn::core {
namespace {

// A kernel around the line machine: a mailbox per thread, the mask bits,
// and devices that hold their line up until they are served.
class FakeKernel : public IrqHost {
public:
    IrqLines lines{*this};
    std::set<int> masked;
    std::set<int> asserting;  // lines a device holds up (level-triggered)
    std::set<uint32_t> alive;
    std::map<uint32_t, std::unique_ptr<FixedMailbox>> boxes;
    int handedOver = 0;
    bool takenOnTheWay = false;  // the kernel reports the hand-over through messageTaken

    FakeKernel() {
        for (int i = 0; i < IrqLines::kLines; ++i) masked.insert(i);
    }

    FixedMailbox& box(uint32_t thread) {
        auto& b = boxes[thread];
        if (!b) b = std::make_unique<FixedMailbox>();
        alive.insert(thread);
        return *b;
    }

    // The device on the line interrupts, if the line is open.
    void assertLine(int irq) {
        asserting.insert(irq);
        if (!masked.count(irq)) lines.raised(irq);
    }

    // The owner's receive: open what it took, then take the oldest message.
    bool receive(uint32_t thread, MessageInfo& m) {
        lines.ownerReceiving(thread);
        if (!box(thread).take(THREAD_NONE, 0, m)) return false;
        lines.messageTaken(thread, m);
        return true;
    }

    int interruptsWaiting(uint32_t thread, int irq) {
        int n = 0;
        MessageInfo m{};
        std::vector<MessageInfo> kept;
        while (box(thread).take(THREAD_NONE, 0, m)) {
            if (m.code == MSG_INTERRUPT && m.arg1 == static_cast<uint32_t>(irq)) ++n;
            kept.push_back(m);
        }
        for (const MessageInfo& k : kept) box(thread).deliver(k, k.from);
        return n;
    }

    void end(uint32_t thread) {
        alive.erase(thread);
        boxes[thread]->clear();
        lines.ownerEnded(thread);
    }

    void maskLine(int line) override { masked.insert(line); }
    void unmaskLine(int line) override {
        masked.erase(line);
        if (asserting.count(line)) lines.raised(line);
    }
    IrqDelivery offerInterrupt(uint32_t owner, const MessageInfo& m) override {
        switch (box(owner).deliver(m, m.from)) {
        case Mailbox::Delivery::Full: return IrqDelivery::Refused;
        case Mailbox::Delivery::Queued: return IrqDelivery::Queued;
        case Mailbox::Delivery::HandedOver: break;
        }
        // The waiting receive takes it at once, as the hosted kernel answers one.
        MessageInfo taken{};
        box(owner).take(THREAD_NONE, 0, taken);
        ++handedOver;
        if (takenOnTheWay) {
            lines.messageTaken(owner, taken);
            return IrqDelivery::Queued;
        }
        return IrqDelivery::Taken;
    }
    bool threadAlive(uint32_t thread) override { return alive.count(thread) != 0; }
};

TEST(IrqLinesTest, ClaimsRefuseTheKernelsLinesAndAnOwnedOne) {
    struct Case {
        const char* name;
        uint32_t irq;
        bool firstOwnerAlive;
        uint32_t claimer;
        IrqLines::Claim want;
    };
    const Case cases[] = {
        {"the timer", 0, false, 8, IrqLines::Claim::KernelLine},
        {"the cascade", 2, false, 8, IrqLines::Claim::KernelLine},
        {"past the last line", 16, false, 8, IrqLines::Claim::OutOfRange},
        {"held by a live thread", 1, true, 8, IrqLines::Claim::Owned},
        {"held by an ended thread", 1, false, 8, IrqLines::Claim::Claimed},
        {"held by the claimer", 12, true, 7, IrqLines::Claim::Claimed},
        {"kept by the kernel for its own device", 12, false, 8, IrqLines::Claim::KernelLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel k;
        k.box(7);
        if (c.want == IrqLines::Claim::KernelLine) k.lines.reserve(12);
        if (c.irq < 16 && !k.lines.reserved(c.irq)) {
            ASSERT_EQ(k.lines.claim(7, c.irq), IrqLines::Claim::Claimed);
        }
        if (!c.firstOwnerAlive) k.alive.erase(7);
        k.box(c.claimer);
        EXPECT_EQ(k.lines.claim(c.claimer, c.irq), c.want);
        if (c.want == IrqLines::Claim::Claimed) {
            EXPECT_EQ(k.lines.owner(static_cast<int>(c.irq)), c.claimer);
            EXPECT_FALSE(k.masked.count(static_cast<int>(c.irq)));
        } else if (c.irq < 16) {
            EXPECT_NE(k.lines.owner(static_cast<int>(c.irq)), c.claimer);
        }
    }
}

TEST(IrqLinesTest, OneMessagePerInterruptAndTheLineOpensAtTheNextReceive) {
    FakeKernel k;
    k.box(7);
    ASSERT_EQ(k.lines.claim(7, 1), IrqLines::Claim::Claimed);
    k.assertLine(1);
    EXPECT_TRUE(k.masked.count(1));
    EXPECT_EQ(k.lines.state(1), IrqLines::State::Queued);
    k.lines.raised(1);  // a spurious second edge while the message waits
    EXPECT_EQ(k.interruptsWaiting(7, 1), 1);

    MessageInfo m{};
    ASSERT_TRUE(k.receive(7, m));
    EXPECT_EQ(m.code, MSG_INTERRUPT);
    EXPECT_EQ(m.from, kKernelSender);
    EXPECT_EQ(k.lines.state(1), IrqLines::State::Taken);
    EXPECT_TRUE(k.masked.count(1));  // still closed while the owner serves the device

    // The device is still not served: the next receive opens the line and
    // it interrupts again.
    EXPECT_TRUE(k.receive(7, m));
    EXPECT_EQ(m.code, MSG_INTERRUPT);
    // Served now: the line opens and stays quiet.
    k.asserting.erase(1);
    EXPECT_FALSE(k.receive(7, m));
    EXPECT_FALSE(k.masked.count(1));
    EXPECT_EQ(k.lines.state(1), IrqLines::State::Idle);
}

TEST(IrqLinesTest, AnInterruptWaitsForRoomInAFullMailbox) {
    FakeKernel k;
    FixedMailbox& box = k.box(7);
    ASSERT_EQ(k.lines.claim(7, 5), IrqLines::Claim::Claimed);
    MessageInfo other{};
    other.code = 99;
    for (uint32_t i = 0; i < Mailbox::kLimit; ++i) box.deliver(other, 3);
    k.assertLine(5);
    EXPECT_EQ(k.lines.state(5), IrqLines::State::Pending);

    MessageInfo m{};
    ASSERT_TRUE(k.receive(7, m));  // takes one of the others: room
    EXPECT_EQ(m.code, 99u);
    EXPECT_EQ(k.lines.state(5), IrqLines::State::Queued);
    EXPECT_EQ(k.interruptsWaiting(7, 5), 1);
}

TEST(IrqLinesTest, AnInterruptWithoutAnOwnerGoesToTheNextOne) {
    FakeKernel k;
    k.box(7);
    ASSERT_EQ(k.lines.claim(7, 4), IrqLines::Claim::Claimed);
    k.assertLine(4);
    EXPECT_EQ(k.interruptsWaiting(7, 4), 1);
    // The owner ends with the message unread: the line is freed and masked,
    // the interrupt waits.
    k.end(7);
    EXPECT_EQ(k.lines.owner(4), THREAD_NONE);
    EXPECT_TRUE(k.masked.count(4));
    EXPECT_EQ(k.lines.state(4), IrqLines::State::Pending);

    k.box(8);
    ASSERT_EQ(k.lines.claim(8, 4), IrqLines::Claim::Claimed);
    EXPECT_EQ(k.interruptsWaiting(8, 4), 1);
}

TEST(IrqLinesTest, AWaitingReceiveGetsTheInterruptOnceAndTheLineOpensAfter) {
    for (bool onTheWay : {false, true}) {
        SCOPED_TRACE(onTheWay ? "reported through messageTaken" : "reported as taken");
        FakeKernel k;
        k.takenOnTheWay = onTheWay;
        k.box(7).wait(THREAD_NONE, 0);
        ASSERT_EQ(k.lines.claim(7, 1), IrqLines::Claim::Claimed);
        k.assertLine(1);
        EXPECT_EQ(k.handedOver, 1);
        EXPECT_EQ(k.lines.state(1), IrqLines::State::Taken);
        EXPECT_EQ(k.box(7).size(), 0u);  // not a second one queued
        k.asserting.erase(1);
        MessageInfo m{};
        EXPECT_FALSE(k.receive(7, m));
        EXPECT_FALSE(k.masked.count(1));
    }
}

TEST(IrqLinesTest, ALineDroppedBeforeServiceIsForgotten) {
    FakeKernel k;
    k.assertLine(1);  // nobody owns it yet
    k.asserting.erase(1);
    k.lines.lowered(1);
    EXPECT_EQ(k.lines.state(1), IrqLines::State::Idle);
    k.box(7);
    ASSERT_EQ(k.lines.claim(7, 1), IrqLines::Claim::Claimed);
    EXPECT_EQ(k.interruptsWaiting(7, 1), 0);
    EXPECT_FALSE(k.masked.count(1));
    // A message already out is not taken back.
    k.assertLine(1);
    k.lines.lowered(1);
    EXPECT_EQ(k.interruptsWaiting(7, 1), 1);
}

TEST(IrqLinesTest, LinesOfOtherThreadsAndOtherMessagesLeaveALineAlone) {
    FakeKernel k;
    k.box(7);
    k.box(8);
    ASSERT_EQ(k.lines.claim(7, 3), IrqLines::Claim::Claimed);
    ASSERT_EQ(k.lines.claim(8, 4), IrqLines::Claim::Claimed);
    k.assertLine(3);
    k.assertLine(4);
    // A program's own message that looks like an interrupt does not open line 3.
    MessageInfo fake{};
    fake.code = MSG_INTERRUPT;
    fake.arg1 = 3;
    fake.from = 8;
    k.lines.messageTaken(7, fake);
    EXPECT_EQ(k.lines.state(3), IrqLines::State::Queued);
    // Thread 8 receiving does not touch thread 7's line.
    MessageInfo m{};
    ASSERT_TRUE(k.receive(8, m));
    EXPECT_EQ(m.arg1, 4u);
    EXPECT_EQ(k.lines.state(3), IrqLines::State::Queued);
    k.end(8);
    EXPECT_EQ(k.lines.owner(3), 7u);
}

}  // namespace
}  // namespace tarn::core
