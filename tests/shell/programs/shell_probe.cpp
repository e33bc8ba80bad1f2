// A tiny application for the shell's machine tests: laid out in "/TESTS" of
// the build's root, and in "/APPS" of the test's own root, from where the
// launcher starts it; its line shows in the console log.
#include <stdio.h>

#include "platform/startup.h"

int tarn_main(List<char*>*) {
    printf("shell probe ran\n");
    return 0;
}
