// A tiny application for the shell's machine tests: the launcher starts it
// from "/APPS/" and its line shows in the console log.
#include <stdio.h>

#include "platform/startup.h"

int tarn_main(List<char*>*) {
    printf("shell probe ran\n");
    return 0;
}
