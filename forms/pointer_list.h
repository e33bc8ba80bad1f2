// A small growable list of object pointers, in the order they were added:
// the toolkit's live forms and started timers. No standard library, so that
// the toolkit builds freestanding.
#pragma once

#include <stddef.h>
#include <stdlib.h>

namespace tarn {
namespace forms {

template <typename T>
class PointerList {
public:
    PointerList() = default;
    ~PointerList() { free(items_); }
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* operator[](size_t i) const { return items_[i]; }

    bool contains(const T* item) const {
        for (size_t i = 0; i < count_; ++i)
            if (items_[i] == item) return true;
        return false;
    }

    // False when there is no memory for it.
    bool add(T* item) {
        if (count_ == capacity_) {
            const size_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
            T** items = static_cast<T**>(realloc(items_, grown * sizeof(T*)));
            if (items == nullptr) return false;
            items_ = items;
            capacity_ = grown;
        }
        items_[count_++] = item;
        return true;
    }

    // Removes every entry of the item, keeping the order of the rest.
    void remove(const T* item) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i)
            if (items_[i] != item) items_[kept++] = items_[i];
        count_ = kept;
    }

    void clear() { count_ = 0; }

private:
    T** items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

}  // namespace forms
}  // namespace tarn
