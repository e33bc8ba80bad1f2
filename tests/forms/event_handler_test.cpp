#include "platform/managed/event_handler.h"

#include <gtest/gtest.h>

#include "tests/forms/managed_probe.h"

using System::AddHandler;
using System::Event;
using System::EventArgs;
using System::EventHandlerBase;
using System::MethodHandler;
using System::Object;
using System::Pointer;

namespace {

struct Subscriber : Probe {
    void OnEvent(Pointer<Object> sender, Pointer<EventArgs> e) {
        ++calls;
        seenSender = sender.get();
        seenArgs = e.get();
        // Minus 1 marks a null handle and stays distinct from the initial 0, which means that no
        // call came.
        senderCountInside = sender.get() ? sender->refCount : -1;
        argsCountInside = e.get() ? e->refCount : -1;
    }
    virtual void OnVirtual(Pointer<Object>, Pointer<EventArgs>) { ++calls; }
    int calls = 0;
    Object* seenSender = nullptr;
    EventArgs* seenArgs = nullptr;
    int senderCountInside = 0;
    int argsCountInside = 0;
};

struct OverridingSubscriber : Subscriber {
    // Adds 100 where the base adds 1, so the total tells which version ran.
    void OnVirtual(Pointer<Object>, Pointer<EventArgs>) override { calls += 100; }
};

class EventHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { Probe::destroyed = 0; }
};

TEST_F(EventHandlerTest, InvokeCallsTheMethodAndRestoresTheCountsOfItsArguments) {
    Pointer<Subscriber> target(new Subscriber());
    Pointer<Object> sender(new Probe(9));
    Pointer<EventArgs> args(new EventArgs());
    Pointer<EventHandlerBase> handler(new MethodHandler<Subscriber>(target, &Subscriber::OnEvent));
    EXPECT_EQ(target->refCount, 2);  // the handler holds its target
    handler->Invoke(sender, args);
    EXPECT_EQ(target->calls, 1);
    EXPECT_EQ(target->seenSender, sender.get());
    EXPECT_EQ(target->seenArgs, args.get());
    // The caller's handle and the method's by-value parameter both hold the object, so the count
    // is at least 2 inside the call.
    EXPECT_GT(target->senderCountInside, 1);
    EXPECT_GT(target->argsCountInside, 1);
    EXPECT_EQ(sender->refCount, 1);
    EXPECT_EQ(args->refCount, 1);
    EXPECT_TRUE(handler->get_TypeName() == "System.Object");
    handler.release();
    EXPECT_EQ(target->refCount, 1);
}

TEST_F(EventHandlerTest, VirtualMethodsAreCalledThroughTheTargetsTable) {
    Pointer<Subscriber> target(new OverridingSubscriber());
    // The pointer names the base's method, but a call through a pointer to a virtual method goes
    // by the object's real type.
    MethodHandler<Subscriber>* handler = new MethodHandler<Subscriber>(target, &Subscriber::OnVirtual);
    Pointer<EventHandlerBase> held(handler);
    held->Invoke(Pointer<Object>(), Pointer<EventArgs>());
    EXPECT_EQ(target->calls, 100);
}

TEST_F(EventHandlerTest, AddingAHandlerMakesTheListOnceAndHoldsTheSubscriber) {
    Event tick;
    Subscriber* s = new Subscriber();
    Pointer<Subscriber> owner(s);
    AddHandler(tick, s, &Subscriber::OnEvent);
    ASSERT_NE(tick.get(), nullptr);
    System::EventHandlerList* list = tick.get();
    AddHandler(tick, s, &Subscriber::OnEvent);
    EXPECT_EQ(tick.get(), list);
    EXPECT_EQ(tick->count, 2);
    EXPECT_EQ(tick->elements[0]->refCount, 1);  // only the list holds each handler
    EXPECT_EQ(s->refCount, 3);
    for (int i = 0; i < tick->count; ++i)
        tick->elements[i]->Invoke(Pointer<Object>(s), Pointer<EventArgs>(new EventArgs()));
    EXPECT_EQ(s->calls, 2);
    // Dropping the event drops the handlers and their hold on the subscriber.
    tick.release();
    EXPECT_EQ(s->refCount, 1);
    owner.release();
    EXPECT_EQ(Probe::destroyed, 1);
}

}  // namespace
