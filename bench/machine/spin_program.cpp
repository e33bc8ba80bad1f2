// "mt_spin": a Tarn program that does nothing but use the CPU, for
// measuring the machine under programs that never yield.
#include <stdio.h>

#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    printf("spin: spinning\n");
    fflush(stdout);
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
}
