// Programs' console output on COM1: whole lines, each tagged "NAME[TID] ".
#pragma once

#include <stdint.h>

#include "process.h"

namespace kernel {

void consoleWrite(Process& p, const char* text, uint32_t length);
// Writes what is left of an unfinished line (at the program's end).
void flushConsoleLine(Process& p);

}  // namespace kernel
