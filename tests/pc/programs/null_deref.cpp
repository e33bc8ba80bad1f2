// Reads through a null pointer: the kernel must end this program, and only
// this one.
#include <stdio.h>

#include "platform/startup.h"

namespace {

// Volatile, so that the compiler cannot see the null and drop the read.
int* volatile target = nullptr;

}  // namespace

int tarn_main(List<char*>*) {
    printf("null_deref: reading address 0\n");
    const int value = *target;
    printf("null_deref: still running, read %d\n", value);
    return 0;
}
