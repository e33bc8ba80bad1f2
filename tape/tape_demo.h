// tape_demo's main routine: runs the two stored programs, one line break
// between their outputs, the tape cleared in between.
#pragma once

class TapeInterpreter;

int runTapeDemo(TapeInterpreter* interpreter);
