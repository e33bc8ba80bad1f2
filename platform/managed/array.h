// Array<T>: a shared array that refuses indexes outside its bounds. Copies
// share the block and one separately allocated count word.
#pragma once

#include <stdint.h>

#include <new>

#include "platform/managed/count_diagnostics.h"
#include "platform/managed/managed_error.h"

TARN_COUNTED_CODE_BEGIN

namespace System {

template <typename T>
class Array {
public:
    T* pointer;  // block from new T[n], or null
    int32_t length;
    int* refCount;  // shared by all copies, or null

    Array() : pointer(nullptr), length(0), refCount(nullptr) {}

    explicit Array(int n) : pointer(nullptr), length(0), refCount(nullptr) { adopt(allocate(n), n); }

    // Takes over a block from new T[n].
    Array(T* block, int n) : pointer(nullptr), length(0), refCount(nullptr) { adopt(block, n); }

    Array(const Array& other) : pointer(other.pointer), length(other.length), refCount(other.refCount) {
        if (pointer == nullptr && length > 0) managedArrayOutOfMemory();
        if (refCount != nullptr) ++*refCount;
    }

    Array& operator=(const Array& other) {
        if (this == &other || other.refCount == refCount) return *this;
        if (other.pointer == nullptr && other.length > 0) managedArrayOutOfMemory();
        if (other.refCount != nullptr) ++*other.refCount;
        T* block = other.pointer;
        const int32_t n = other.length;
        int* count = other.refCount;
        release();
        pointer = block;
        length = n;
        refCount = count;
        return *this;
    }

    virtual ~Array() { release(); }

    // Releases what the array held, then takes over the block.
    void adopt(T* block, int n) {
        release();
        pointer = block;
        length = n;
        if (block != nullptr)
            refCount = new int(1);
        else if (n > 0)
            managedArrayOutOfMemory();
    }

    T& operator[](int index) const {
        if (pointer == nullptr) managedArrayNull();
        if (index < 0 || index > length - 1) managedArrayOutOfRange(index, length);
        return pointer[index];
    }

    int get_Length() const { return length; }

    void release() {
        if (refCount != nullptr) {
            --*refCount;
            if (*refCount <= 0) {
                delete refCount;
                delete[] pointer;  // elements go from the last to the first
            }
        }
        pointer = nullptr;
        refCount = nullptr;
        length = 0;
    }

private:
    // A block of n default elements; n = 0 gives a valid empty block, a
    // negative n none. Null when memory runs out.
    static T* allocate(int n) {
        if (n < 0) return nullptr;
        return new (std::nothrow) T[static_cast<unsigned>(n)];
    }
};

}  // namespace System

TARN_COUNTED_CODE_END
