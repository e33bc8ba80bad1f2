// Grows its heap a mebibyte at a time, then a page at a time, until the
// kernel refuses, and says how far it got; then asks new for 8 MiB
// more, which ends it "out of memory".
#include <stdio.h>

#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"

using namespace rawcalls;

int tarn_main(List<char*>*) {
    static const uint32_t kSteps[] = {1u << 20, 4096u};
    uint32_t grown = 0;
    for (uint32_t step : kSteps)
        while (call(tarn_pc::SYS_HEAP_GROW, step) != 0) grown += step;
    printf("heap_hog: grew %u KiB more\n", grown >> 10);
    char* more = new char[8u << 20];
    more[0] = 1;
    printf("heap_hog: new still gave memory at %x\n", address(more));
    return 0;
}
