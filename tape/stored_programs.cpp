#include "tape/stored_programs.h"

// Every a is followed by a blank: a loop skipped at its n goes on at the
// second character after its a.

const char TAPE_GREETING_PROGRAM[] =
    // Nine times: cell 1 += 8, cell 2 += 11, cell 3 += 5 (72, 99, 45).
    "NNNNNNNNN n MNNNNNNNN MNNNNNNNNNNN MNNNNN OOOA a "
    // H from cell 1; e, ll and o from cell 2; the comma and blank from cell 3.
    "MoMNNo NNNNNNNooNNNo MAo AAAAAAAAAAAAo "
    // T and a from cell 1, r and n from cell 2, ! from cell 3.
    "OONNNNNNNNNNNNoNNNNNNNNNNNNNoMNNNoAAAAo MNo";

const char TAPE_ALPHABET_PROGRAM[] =
    // Thirteen times: cell 1 += 5, cells 2 and 3 += 2, cell 4 += 9
    // (65 = 'A', two counters of 26, 117).
    "NNNNNNNNNNNNN n M NNNNN M NN M NN M NNNNNNNNN OOOO A a        "
    // A to Z from cell 1 while cell 2 counts down.
    "MM n O o N M A a      "
    // Cell 2 becomes a line feed.
    "NNNNNNNNNN o      "
    // Cell 4 becomes 'z'; z to a while cell 3 counts down; a line feed.
    "MM NNNNN O      "
    "n M o A O A a      "
    "O o";
