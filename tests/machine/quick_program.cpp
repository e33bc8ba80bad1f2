// "mt_quick": a Tarn program that prints one line and ends at once, for
// tests that start programs by the thousand.
#include <stdio.h>

#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    printf("quick: done\n");
    return 0;
}
