// Event handlers bound to a member function, and events: an event is a
// Pointer to an ArrayList of handler Pointers, empty until the first
// handler is added.
#pragma once

#include "platform/managed/array_list.h"
#include "platform/managed/object.h"
#include "platform/managed/pointer.h"

namespace System {

class EventHandlerBase : public Object {
public:
    virtual void Invoke(Pointer<Object> sender, Pointer<EventArgs> e) = 0;
};

template <typename T>
class MethodHandler : public EventHandlerBase {
public:
    typedef void (T::*Method)(Pointer<Object> sender, Pointer<EventArgs> e);

    Pointer<T> target;
    Method method;

    MethodHandler(Pointer<T> target, Method method) : target(target), method(method) {}

    void Invoke(Pointer<Object> sender, Pointer<EventArgs> e) override {
        // Declared in this order so that the sender copy goes first.
        Pointer<EventArgs> eventCopy(e);
        Pointer<Object> senderCopy(sender);
        (target.get()->*method)(senderCopy, eventCopy);
    }
};

typedef Collections::ArrayList<Pointer<EventHandlerBase> > EventHandlerList;
typedef Pointer<EventHandlerList> Event;

// Adds subscriber's member function to the event.
template <typename T>
void AddHandler(Event& event, T* subscriber, typename MethodHandler<T>::Method method) {
    Pointer<T> target(subscriber);
    Pointer<EventHandlerBase> handler(new MethodHandler<T>(target, method));
    if (event.get() == nullptr) event = new EventHandlerList();
    event->Add(handler);
}

}  // namespace System
