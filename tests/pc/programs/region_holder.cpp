// A child of region_prober: makes as many regions as it may (one of 4 KiB
// holding a text, 16 MiB ones while its byte allowance lasts, then 4 KiB
// ones), tells its parent the text's handle and what it made, and ends
// when told to.
#include <stdint.h>

#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"
#include "tests/pc/programs/region_messages.h"

using namespace rawcalls;
using namespace tarn_pc;

int tarn_main(List<char*>*) {
    const uint32_t parent = call(SYS_GET_PARENT_THREAD, THREAD_NONE);
    const uint32_t text = call(SYS_SHARED_CREATE, 4096);
    auto* mapped = reinterpret_cast<char*>(text != 0 ? call(SYS_SHARED_MAP, text) : 0);
    if (mapped == nullptr) return 2;
    memcpy(mapped, kRegionText, sizeof kRegionText);
    call(SYS_SHARED_UNMAP, text);  // held as its creator's, not as a mapping
    uint32_t made = 1, big = 0;
    for (int i = 0; i < 3; ++i)
        if (call(SYS_SHARED_CREATE, 16u << 20) != 0) ++made, ++big;
    while (call(SYS_SHARED_CREATE, 4096) != 0) ++made;
    if (!sendTo(parent, MSG_REGION_MADE, text, made | (big << 16))) return 3;
    MessageInfo m;
    receiveFrom(m, parent, MSG_REGION_END, 60000);
    return 0;
}
