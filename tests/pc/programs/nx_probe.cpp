// Stacks, heaps, data and shared regions are not executable, code is not
// writable: one child of nx_probe_child per kind, each of which the kernel
// must end with a page fault.
#include <stdio.h>

#include "platform/startup.h"
#include "tests/pc/programs/nx_messages.h"
#include "tests/pc/programs/raw_calls.h"

using namespace rawcalls;
using namespace tarn_pc;

int tarn_main(List<char*>*) {
    static const char kChild[] = "/TESTS/nx_probe_child";
    int ended = 0;
    for (uint32_t kind = 0; kind < kNxKinds; ++kind) {
        MessageInfo m;
        if (call(SYS_EXECUTE_FILE, address(kChild), 0) != 0 || !receiveFrom(m, THREAD_NONE, MSG_NX_HELLO, 30000)) {
            printf("nx_probe: %s: no child\n", nxKindName(kind));
            continue;
        }
        const uint32_t child = m.from;
        if (!sendTo(child, MSG_NX_KIND, kind) || !waitEnded(child, 30000)) {
            printf("nx_probe: %s: the child did not end\n", nxKindName(kind));
            continue;
        }
        if (receiveFrom(m, child, MSG_NX_SURVIVED, 0))
            printf("nx_probe: %s: allowed\n", nxKindName(kind));
        else
            printf("nx_probe: %s in nx_probe_child[%x]\n", nxKindName(kind), child), ++ended;
    }
    printf("nx_probe: done: %d of %d ended by the kernel\n", ended, static_cast<int>(kNxKinds));
    return 0;
}
