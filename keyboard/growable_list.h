// An array-backed List<T> that grows by a fixed step and never shrinks.
// It holds element values only: for pointer elements it neither copies nor
// releases what they point to. Elements are compared with ==.
#pragma once

#include <stdint.h>

#include "platform/list.h"

template <typename T>
class GrowableList : public List<T> {
public:
    // Non-positive values fall back to 5.
    GrowableList(int32_t initialCapacity, int32_t growthStep)
        : items(nullptr),
          capacity(initialCapacity > 0 ? initialCapacity : kDefaultStep),
          count(0),
          growth(growthStep > 0 ? growthStep : kDefaultStep) {
        items = new T[capacity];
    }

    ~GrowableList() override { delete[] items; }

    GrowableList(const GrowableList&) = delete;
    GrowableList& operator=(const GrowableList&) = delete;

    void add(T element) override {
        if (count == capacity) grow();
        items[count] = element;
        ++count;
    }

    T removeAt(int32_t index) override {
        if (index < 0 || index >= count) return T();
        T removed = items[index];
        for (int32_t i = index + 1; i < count; ++i) items[i - 1] = items[i];
        --count;
        return removed;
    }

    // Removes the earliest occurrence. Goes through size() and removeAt() as
    // virtual calls so that a subclass's overrides are followed.
    T removeElement(T element) override {
        const int32_t n = this->size();
        for (int32_t i = 0; i < n; ++i) {
            if (items[i] == element) return this->removeAt(i);
        }
        return T();
    }

    T get(int32_t index) override { return index >= 0 && index < count ? items[index] : T(); }

    int isEmpty() override { return count == 0 ? 1 : 0; }

    int32_t size() override { return count; }

    int contains(T element) override {
        const int32_t n = this->size();
        for (int32_t i = 0; i < n; ++i) {
            if (items[i] == element) return 1;
        }
        return 0;
    }

protected:
    static constexpr int32_t kDefaultStep = 5;

    T* items;
    int32_t capacity;
    int32_t count;
    int32_t growth;

private:
    void grow() {
        capacity = count + growth;
        T* larger = new T[capacity];
        for (int32_t i = 0; i < count; ++i) larger[i] = items[i];
        delete[] items;
        items = larger;
    }
};
