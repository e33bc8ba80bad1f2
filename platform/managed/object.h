// The root of every toolkit class handled through Pointer, and the event
// data passed to handlers.
#pragma once

#include <stdint.h>

#include "platform/managed/system_string.h"

namespace System {

class Object {
public:
    Object() : refCount(0) {}
    // Counted objects are never copied: a copy would carry the count along.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual operations, in this order: the dotted type name, the text form
    // (the type name), the destructor.
    virtual String get_TypeName();
    virtual String ToString();
    virtual ~Object();

    // Shared by every Pointer to this object.
    int32_t refCount;
};

class EventArgs : public Object {
public:
    String get_TypeName() override;
};

}  // namespace System
