/*
 * Reports a broken rule of the managed-object layer on standard output and ends the process; exit
 * flushes the line but runs no destructors of the callers' local objects.
 */
#include "platform/managed/managed_error.h"

#include <stdio.h>
#include <stdlib.h>

namespace System {

void managedNullPointer() {
    printf("ERROR: [Pointer] null reference exception\n");
    exit(1);
}

void managedArrayNull() {
    printf("ERROR: [Array] null reference exception\n");
    exit(1);
}

void managedArrayOutOfRange(int index, int length) {
    printf("ERROR: [Array] out of range (%d/%d)\n", index, length);
    exit(1);
}

void managedArrayOutOfMemory() {
    printf("ERROR: [Array] out of memory\n");
    exit(1);
}

}  // namespace System
