// Between port_guard and its children: which port to read, and the word of
// a child that read it and lived.
#pragma once

#include <stdint.h>

constexpr uint32_t MSG_GUARD_HELLO = 0x7E11;     // child -> parent: ready
constexpr uint32_t MSG_GUARD_PORT = 0x7E12;      // parent -> child: arg1 = the port to read
constexpr uint32_t MSG_GUARD_SURVIVED = 0x7E13;  // child -> parent: arg1 = the port, arg2 = the byte read
