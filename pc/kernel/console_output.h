// COM1's lines: programs' console output, each line tagged "NAME[TID] ",
// and the kernel log's lines, "kernel: TEXT". They wait in one bounded
// queue that drains into the port as fast as it takes bytes, never waiting
// for it: a share at every timer tick, and after each kernel line. A program
// that writes faster than that loses lines once the queue holds its share,
// and the next line that fits (or its end) says how much went:
// "NAME[TID] (N bytes of console output cut)".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "process.h"

namespace kernel {

void consoleWrite(Process& p, const char* text, uint32_t length);
// Writes what is left of an unfinished line (at the program's end), and
// the word of what was cut.
void flushConsoleLine(Process& p);
// One kernel-log line on COM1.
void consoleKernelLine(const char* text, size_t length);
// Hands waiting bytes to COM1 while it takes them (each timer tick).
void drainConsole();

}  // namespace kernel
