// Each link starts the next, then waits: a chain that would take every
// process slot if the kernel let it. The link that is refused says so.
#include <stdio.h>

#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"

using namespace rawcalls;

int tarn_main(List<char*>*) {
    static const char kSelf[] = "/TESTS/spawn_chain";
    const uint32_t result = call(tarn_pc::SYS_EXECUTE_FILE, address(kSelf), 0);
    if (result != 0) printf("spawn_chain: the next link refused with code %u\n", result);
    waitForever();
}
