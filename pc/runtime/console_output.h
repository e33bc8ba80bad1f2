// The program's console: text written here reaches the kernel, which shows
// it line by line tagged with the program's name and thread.
#pragma once

#include <stddef.h>

namespace tarn_pc {

void consoleWrite(const char* text, size_t length);
// Hands over what is held back of an unfinished line.
void consoleFlush();

}  // namespace tarn_pc
