// A program that never waits: it takes every time slice it is given.
#include "platform/startup.h"

int tarn_main(List<char*>*) {
    for (volatile unsigned n = 0;; n = n + 1) {
    }
}
