/*
 * Executes a program text in place, one letter per step, on a ring of byte cells. start sets the
 * text and step dispatches on the current letter: plain instructions are followed by an advance of
 * one, while the two jumps set the program pointer themselves. The tape and the cell pointer carry
 * over from one run to the next until reset is called.
 */
#include "tape/tape_interpreter.h"

#include <stdio.h>
#include <string.h>

namespace {
const char kEmptyText[] = "";
}  // namespace

TapeInterpreter::TapeInterpreter() : cellPointer(tape), programPointer(kEmptyText), programText(kEmptyText) { reset(); }

void TapeInterpreter::reset() {
    memset(tape, 0, sizeof tape);
    cellPointer = tape;
}

int TapeInterpreter::run(const char* text) {
    start(text);
    while (step()) {
    }
    return 0;
}

void TapeInterpreter::start(const char* text) {
    programText = text != nullptr ? text : kEmptyText;
    programPointer = programText;
}

bool TapeInterpreter::step() {
    switch (*programPointer) {
    case '\0': return false;
    case 'N':
        increment();
        ++programPointer;
        break;
    case 'A':
        decrement();
        ++programPointer;
        break;
    case 'M':
        moveRight();
        ++programPointer;
        break;
    case 'O':
        moveLeft();
        ++programPointer;
        break;
    case 'o':
        output();
        ++programPointer;
        break;
    case 'n': jumpForward(); break;
    case 'a': jumpBack(); break;
    default: ++programPointer; break;
    }
    // Already looks at the letter that comes next, so the last instruction itself ends the run.
    return *programPointer != '\0';
}

int TapeInterpreter::increment() {
    ++*cellPointer;
    return 0;
}

int TapeInterpreter::decrement() {
    --*cellPointer;
    return 0;
}

int TapeInterpreter::moveRight() {
    cellPointer = cellPointer == tape + TAPE_CELLS - 1 ? tape : cellPointer + 1;
    return 0;
}

int TapeInterpreter::moveLeft() {
    cellPointer = cellPointer == tape ? tape + TAPE_CELLS - 1 : cellPointer - 1;
    return 0;
}

int TapeInterpreter::output() {
    printf("%c", *cellPointer);
    return 0;
}

int TapeInterpreter::jumpForward() {
    if (*programPointer == '\0') return 0;
    if (*cellPointer != 0) {
        ++programPointer;
        return 0;
    }
    // With cell 0 and the text "nNa Mo", the scan stops at index 2 and the run goes on at index 4,
    // the M.
    const char* partner = programPointer + 1;
    while (*partner != '\0' && *partner != 'a') ++partner;
    if (*partner == '\0' || partner[1] == '\0') {
        // No a follows, or the a is the last character: nothing to go on with.
        programPointer = *partner == '\0' ? partner : partner + 1;
        return 0;
    }
    // The character right after the a is passed over.
    programPointer = partner + 2;
    return 0;
}

int TapeInterpreter::jumpBack() {
    if (*programPointer == '\0') return 0;
    if (*cellPointer == 0) {
        ++programPointer;
        return 0;
    }
    // The comparison comes before the decrement, so p stays at or above the first letter. Landing
    // on the n itself makes it test the cell again.
    for (const char* p = programPointer; p != programText;) {
        --p;
        if (*p == 'n') {
            programPointer = p;
            return 0;
        }
    }
    endRun();
    return 0;
}

void TapeInterpreter::endRun() {
    while (*programPointer != '\0') ++programPointer;
}
