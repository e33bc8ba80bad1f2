// tape_demo: runs the two tape programs it carries and prints their output.
#include "platform/startup.h"
#include "tape/tape_demo.h"
#include "tape/tape_interpreter.h"

// Made on the heap and kept until the process ends. Visible outside this
// file so that the pointer, and with it the object, stays reachable.
TapeInterpreter* tapeDemoInterpreter = nullptr;

int tarn_main(List<char*>*) {
    tapeDemoInterpreter = new TapeInterpreter();
    return runTapeDemo(tapeDemoInterpreter);
}
