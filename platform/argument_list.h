// The platform's argument list handed to every program's main: a fixed
// List<char*> over the program's arguments.
#pragma once

#include "platform/list.h"

namespace TarnAPI {

class ArgumentList : public List<char*> {
public:
    ArgumentList(char** items, int32_t count) : items_(items), count_(count < 0 ? 0 : count) {}

    void add(char*) override {}
    char* removeAt(int32_t) override { return nullptr; }
    char* removeElement(char*) override { return nullptr; }
    char* get(int32_t index) override { return index >= 0 && index < count_ ? items_[index] : nullptr; }
    int isEmpty() override { return count_ == 0 ? 1 : 0; }
    int32_t size() override { return count_; }
    int contains(char* element) override {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == element) return 1;
        return 0;
    }

private:
    char** items_;
    int32_t count_;
};

}  // namespace TarnAPI
