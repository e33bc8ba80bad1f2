// ArrayList<T>: a growable list, an Object. Starts with room for 16
// elements and doubles when full.
#pragma once

#include <stdint.h>

#include "platform/managed/count_diagnostics.h"
#include "platform/managed/object.h"
#include "platform/managed/pointer.h"

TARN_COUNTED_CODE_BEGIN

namespace System {
namespace Collections {

namespace detail {
// Handles are compared by the object they refer to, not by value.
template <typename U>
bool sameElement(const Pointer<U>& a, const Pointer<U>& b) {
    return a.get() == b.get();
}
template <typename V>
bool sameElement(const V& a, const V& b) {
    return a == b;
}
}  // namespace detail

template <typename T>
class ArrayList : public Object {
public:
    T* elements;       // block from new T[capacity]
    int32_t count;     // elements in use
    int32_t capacity;  // size of the block

    static const int32_t kInitialCapacity = 16;

    ArrayList() : elements(new T[kInitialCapacity]), count(0), capacity(kInitialCapacity) {}

    String get_TypeName() override { return String("System.Collections.ArrayList", -1); }

    ~ArrayList() override {
        if (elements != nullptr) delete[] elements;  // from the last to the first
    }

    virtual void Add(T item) {
        if (count == capacity) {
            const int32_t grown = 2 * count;
            T* block = new T[grown];
            for (int32_t i = 0; i < count; ++i) block[i] = elements[i];
            delete[] elements;
            elements = block;
            capacity = grown;
        }
        elements[count] = item;
        ++count;
    }

    // The caller passes 0 <= index < count.
    virtual void RemoveAt(int index) {
        --count;
        for (int32_t j = index; j < count; ++j) elements[j] = elements[j + 1];
        elements[count] = T();
    }

    virtual void Remove(T item) {
        const int j = IndexOf(item);
        if (j >= 0) RemoveAt(j);
    }

    virtual int IndexOf(T item) {
        for (int32_t j = 0; j < count; ++j)
            if (detail::sameElement(elements[j], item)) return j;
        return -1;
    }

    int32_t get_Count() const { return count; }
};

}  // namespace Collections
}  // namespace System

TARN_COUNTED_CODE_END
