// Pointer<T>: a reference-counted handle. For an Object the count word is
// the object's own refCount; for anything else the handle allocates a count
// word and frees it with the last reference.
#pragma once

#include "platform/managed/count_diagnostics.h"
#include "platform/managed/managed_error.h"
#include "platform/managed/object.h"

TARN_COUNTED_CODE_BEGIN

namespace System {

namespace detail {
// The count word an object brings along, or null when it brings none.
inline int* ownCountWord(Object* object) { return &object->refCount; }
inline int* ownCountWord(const void*) { return nullptr; }
}  // namespace detail

template <typename T>
class Pointer {
public:
    T* pointer;      // the object, or null
    int* refCount;   // the shared count word, or null
    bool ownsCount;  // the handle allocated the count word itself

    Pointer() : pointer(nullptr), refCount(nullptr), ownsCount(false) {}

    Pointer(T* object) : pointer(nullptr), refCount(nullptr), ownsCount(false) { take(object); }

    Pointer(const Pointer& other) : pointer(other.pointer), refCount(other.refCount), ownsCount(other.ownsCount) {
        if (refCount != nullptr) ++*refCount;
    }

    // A handle to a derived class converts to a handle to its base; both
    // share the one count.
    template <typename U>
    Pointer(const Pointer<U>& other) : pointer(other.pointer), refCount(other.refCount), ownsCount(other.ownsCount) {
        if (refCount != nullptr) ++*refCount;
    }

    ~Pointer() { release(); }

    Pointer& operator=(const Pointer& other) {
        if (this == &other || other.pointer == pointer) return *this;
        Pointer keep(other);  // takes the new reference first
        swap(keep);           // the old one goes with 'keep'
        return *this;
    }

    template <typename U>
    Pointer& operator=(const Pointer<U>& other) {
        if (other.pointer == pointer) return *this;
        Pointer keep(other);
        swap(keep);
        return *this;
    }

    Pointer& operator=(T* object) {
        if (object == pointer) return *this;
        Pointer keep(object);
        swap(keep);
        return *this;
    }

    T* operator->() const {
        if (pointer == nullptr) managedNullPointer();
        return pointer;
    }

    T& operator*() const {
        if (pointer == nullptr) managedNullPointer();
        return *pointer;
    }

    // The raw pointer, unchecked.
    T* get() const { return pointer; }

    // Drops this handle's reference; the object goes with the last one.
    void release() {
        int* count = refCount;
        T* object = pointer;
        const bool owns = ownsCount;
        pointer = nullptr;
        refCount = nullptr;
        ownsCount = false;
        if (count == nullptr) return;
        --*count;
        if (*count > 0) return;
        if (owns) delete count;
        if (object != nullptr) delete object;
    }

private:
    void take(T* object) {
        if (object == nullptr) return;
        refCount = detail::ownCountWord(object);
        if (refCount == nullptr) {
            refCount = new int(0);
            ownsCount = true;
        }
        ++*refCount;
        pointer = object;
    }

    void swap(Pointer& other) {
        T* p = pointer;
        int* c = refCount;
        bool o = ownsCount;
        pointer = other.pointer;
        refCount = other.refCount;
        ownsCount = other.ownsCount;
        other.pointer = p;
        other.refCount = c;
        other.ownsCount = o;
    }
};

// A handle to the same object and count, seen as a derived class.
template <typename T, typename U>
Pointer<T> StaticCast(const Pointer<U>& from) {
    Pointer<T> to;
    to.pointer = static_cast<T*>(from.pointer);
    to.refCount = from.refCount;
    to.ownsCount = from.ownsCount;
    if (to.refCount != nullptr) ++*to.refCount;
    return to;
}

}  // namespace System

TARN_COUNTED_CODE_END
