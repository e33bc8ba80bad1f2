// Starting the program a command line names, and the messages that tell the
// user how the start went.
#pragma once

#include <stdint.h>

#include "shell/input_line.h"

// Room for "/APPS/", the name and the terminating NUL.
constexpr int LAUNCH_PATH_SIZE = 128;

// The start result for a line that names no program file that can be
// started from the applications directory.
constexpr int LAUNCH_FILE_NOT_FOUND = 1;

// Starts "/APPS/" followed by the line's whole text and moves the line's
// cursor to the end of its text. Returns the start's result code. A name
// too long for the path buffer, or one with a ".." part that would lead out
// of the applications directory, starts nothing and gives
// LAUNCH_FILE_NOT_FOUND.
int launchCommand(InputLine& line);

// The message for a start result code; empty for codes without one.
const char* resultMessageText(int32_t code);
