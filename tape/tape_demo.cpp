/*
 * Plays two programs on one interpreter; the reset gives the second one zeroed cells.
 */
#include "tape/tape_demo.h"

#include <stdio.h>

#include "tape/stored_programs.h"
#include "tape/tape_interpreter.h"

int runTapeDemo(TapeInterpreter* interpreter) {
    interpreter->run(TAPE_GREETING_PROGRAM);
    printf("\n");
    interpreter->reset();
    interpreter->run(TAPE_ALPHABET_PROGRAM);
    return 0;
}
