// Starts sleepers until the kernel refuses: a program may have only so many
// live programs of its own.
#include <stdio.h>

#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"

using namespace rawcalls;

int tarn_main(List<char*>*) {
    static const char kSleeper[] = "/TESTS/sleeper";
    int started = 0;
    uint32_t result = 0;
    while (started < 40 && (result = call(tarn_pc::SYS_EXECUTE_FILE, address(kSleeper), 0)) == 0) ++started;
    const uint32_t again = call(tarn_pc::SYS_EXECUTE_FILE, address(kSleeper), 0);
    printf("child_hog: %d started, then code %u and %u\n", started, result, again);
    return 0;
}
