// One row of the speed targets' table. Every bench that measures a target
// prints its row this way; `make bench` gathers the rows of all benches
// into one table at the end of its run.
//
//   table-row | renderer vs a plain reference, scene 2 | >= 10x | 12.3x | met
#pragma once

#include <stdio.h>

inline void printTableRow(const char* row, const char* target, const char* figure, bool met) {
    printf("table-row | %s | %s | %s | %s\n", row, target, figure, met ? "met" : "missed");
    fflush(stdout);
}
