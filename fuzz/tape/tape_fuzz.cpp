// Runs arbitrary tape programs for a bounded number of steps and checks that
// the interpreter stays on its tape and inside the program text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "tape/tape_interpreter.h"

namespace {

// Enough for long loops, small enough that endless ones stay quick.
const int kStepBudget = 20000;

// The first byte chooses how the rest becomes a program: as raw bytes, or
// folded onto the language's letters so that loops and jumps are common.
void makeProgram(const uint8_t* data, size_t size, std::vector<char>& text) {
    static const char kLetters[] = "NAMOonaaN n";
    const bool folded = size > 0 && (data[0] & 1) != 0;
    text.clear();
    for (size_t i = 1; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (folded) c = kLetters[data[i] % (sizeof kLetters - 1)];
        if (c == '\0') c = ' ';
        text.push_back(c);
    }
    text.push_back('\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static TapeInterpreter* interpreter = new TapeInterpreter();
    std::vector<char> text;
    makeProgram(data, size, text);
    // The program lives in a block of exactly its size, so that a read
    // outside it is caught.
    char* exact = static_cast<char*>(malloc(text.size()));
    memcpy(exact, text.data(), text.size());
    interpreter->reset();
    interpreter->start(exact);
    for (int steps = 0; steps < kStepBudget && interpreter->step(); ++steps) {
        const int cell = interpreter->cellIndex();
        const char* at = interpreter->currentInstruction();
        if (cell < 0 || cell >= TapeInterpreter::TAPE_CELLS) abort();
        if (at < exact || at >= exact + text.size()) abort();
    }
    free(exact);
    return 0;
}
