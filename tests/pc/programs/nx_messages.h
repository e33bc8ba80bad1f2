// Between nx_probe and its children.
#pragma once

#include <stdint.h>

constexpr uint32_t MSG_NX_HELLO = 0x7E31;     // child -> parent: ready
constexpr uint32_t MSG_NX_KIND = 0x7E32;      // parent -> child: arg1 = what to try (NxKind)
constexpr uint32_t MSG_NX_SURVIVED = 0x7E33;  // child -> parent: it did it and lives

enum NxKind : uint32_t { kRunStack, kRunHeap, kRunData, kRunRegion, kWriteCode, kNxKinds };

inline const char* nxKindName(uint32_t kind) {
    static const char* const kNames[kNxKinds] = {"run the stack", "run the heap", "run data", "run a shared region",
                                                 "write code"};
    return kind < kNxKinds ? kNames[kind] : "?";
}
