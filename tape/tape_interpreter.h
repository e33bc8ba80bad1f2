// An interpreter of the seven-letter tape language: a tape of 1024 byte
// cells, a cell pointer and a program text walked in place.
//
//   N  current cell + 1 (mod 256)      A  current cell - 1 (mod 256)
//   M  pointer one cell right          O  pointer one cell left
//   o  print the current cell as a character
//   n  cell 0: go on at the second character after the first a that follows
//   a  cell not 0: go back to the nearest n before it, which runs again
//   anything else does nothing.
//
// Jumps pair by nearest letter, so loops do not nest. The pointer wraps
// around: right of cell 1023 is cell 0 and left of cell 0 is cell 1023. A
// jump with no partner, or one whose target lies past the end of the text,
// ends the run; the interpreter never reads outside the text.
#pragma once

#include <stdint.h>

class TapeInterpreter {
public:
    static const int TAPE_CELLS = 1024;

    TapeInterpreter();

    // All cells 0, the pointer at cell 0.
    void reset();
    // Runs text (NUL-terminated) from its first character to its end; 0.
    int run(const char* text);

    // A run taken one instruction at a time: start places the program
    // pointer on the first character, step executes one instruction and
    // says whether the program goes on. run is start, then step until done.
    void start(const char* text);
    bool step();

    // The instructions. Each returns 0. The jumps also move the program
    // pointer to the instruction that runs next; step moves it past the others.
    int increment();
    int decrement();
    int moveRight();
    int moveLeft();
    int output();
    int jumpForward();
    int jumpBack();

    uint8_t cell(int index) const { return tape[index & (TAPE_CELLS - 1)]; }
    int cellIndex() const { return static_cast<int>(cellPointer - tape); }
    const char* currentInstruction() const { return programPointer; }

private:
    // Leaves the program pointer on the text's terminator: the run is over.
    void endRun();

    uint8_t tape[TAPE_CELLS];
    uint8_t* cellPointer;
    const char* programPointer;
    const char* programText;  // the first character, the limit of backward jumps
};
