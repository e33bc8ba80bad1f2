// The platform's abstract list interface. The argument list of every program
// is a List<char*>; the keyboard server keeps its lists behind it too.
#pragma once

#include <stdint.h>

template <typename T>
class List {
public:
    virtual ~List() {}
    virtual void add(T element) = 0;
    virtual T removeAt(int32_t index) = 0;   // removed element, or the zero value
    virtual T removeElement(T element) = 0;  // removed element, or the zero value
    virtual T get(int32_t index) = 0;        // element, or the zero value
    virtual int isEmpty() = 0;               // 1 if empty, else 0
    virtual int32_t size() = 0;
    virtual int contains(T element) = 0;  // 1 if held, else 0
};
