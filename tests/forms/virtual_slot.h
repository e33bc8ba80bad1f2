// The slot of a virtual member function in its class's virtual table, read
// from the Itanium C++ representation of a pointer to member function
// (1 + the slot's byte offset). Slots 2 and 3 are the destructor's.
#pragma once

#include <stdint.h>
#include <string.h>

template <typename M>
long virtualSlot(M method) {
    struct {
        intptr_t ptr;
        intptr_t adj;
    } rep;
    static_assert(sizeof(M) == sizeof(rep), "Itanium member function pointer");
    memcpy(&rep, &method, sizeof rep);
    if ((rep.ptr & 1) == 0) return -1;  // not virtual
    return static_cast<long>((rep.ptr - 1) / static_cast<intptr_t>(sizeof(void*)));
}
