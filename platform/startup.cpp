// The start-up sequence every program entry runs around the program's main.
#include "platform/startup.h"

namespace {

constexpr uintptr_t kListStart = static_cast<uintptr_t>(0xFFFFFFFFu);

// All lists are empty: the start word, then the terminating 0.
uintptr_t constructorList[] = {kListStart, 0};
uintptr_t destructorList[] = {kListStart, 0};

uintptr_t* currentConstructors = nullptr;
List<char*>* currentArguments = nullptr;

}  // namespace

// The host heap needs no set-up.
void tarnapi_initialize_memory() {}

void setConstructorList(uintptr_t* ctors) { currentConstructors = ctors; }

void invokeFuncList(uintptr_t* list) {
    if (list == nullptr || list[0] != kListStart) return;
    for (uintptr_t* entry = list + 1; *entry != 0; ++entry) reinterpret_cast<TarnFunc> (*entry)();
}

int user_start_impl(TarnMainFunc main) { return main(currentArguments); }

int tarnapi_start(TarnMainFunc main, List<char*>* args) {
    currentArguments = args;
    tarnapi_initialize_memory();
    setConstructorList(constructorList);
    invokeFuncList(constructorList);
    const int r = user_start_impl(main);
    invokeFuncList(destructorList);
    return r;
}
