// Shared regions cannot be guessed, and no program fills the machine with
// them: region_prober makes its 16, looks for handles next to its own and
// among the small numbers, then has twenty children in turn make all they
// may and end, one region of each kept mapped over its owner's end.
#include <stdint.h>
#include <stdio.h>

#include "platform/startup.h"
#include "tests/pc/programs/raw_calls.h"
#include "tests/pc/programs/region_messages.h"

using namespace rawcalls;
using namespace tarn_pc;

namespace {

constexpr int kOwn = 16;
constexpr int kChildren = 20;
const char kChild[] = "/TESTS/region_holder";
uint32_t own[kOwn];

bool isOwn(uint32_t handle) {
    for (uint32_t h : own)
        if (h == handle) return true;
    return false;
}

// How many of the handles near the prober's own, and of 1..4096, name a region.
void guess() {
    int tried = 0, found = 0;
    auto probe = [&](uint32_t handle) {
        if (handle == 0 || isOwn(handle)) return;
        ++tried;
        if (call(SYS_SHARED_SIZE, handle) != 0 || call(SYS_SHARED_MAP, handle) != 0) ++found;
    };
    for (uint32_t h : own)
        for (uint32_t d = 1; d <= 64; ++d) probe(h + d), probe(h - d);
    for (uint32_t h = 1; h <= 4096; ++h) probe(h);
    printf("region_prober: %d of %d guessed handles named a region\n", found, tried);
}

// One child: what it made, and whether its text region outlived it only
// while mapped here.
bool child(bool keepMapped, uint32_t& made, uint32_t& big) {
    if (call(SYS_EXECUTE_FILE, address(kChild), 0) != 0) return false;
    MessageInfo m;
    if (!receiveFrom(m, THREAD_NONE, MSG_REGION_MADE, 30000)) return false;
    const uint32_t holder = m.from, text = m.arg1;
    made = m.arg2 & 0xFFFF;
    big = m.arg2 >> 16;
    const char* mapped = keepMapped ? reinterpret_cast<const char*>(call(SYS_SHARED_MAP, text)) : nullptr;
    if (keepMapped && (mapped == nullptr || memcmp(mapped, kRegionText, sizeof kRegionText) != 0)) return false;
    if (!sendTo(holder, MSG_REGION_END) || !waitEnded(holder, 10000)) return false;
    if (keepMapped) {
        if (call(SYS_SHARED_SIZE, text) == 0 || memcmp(mapped, kRegionText, sizeof kRegionText) != 0) return false;
        call(SYS_SHARED_UNMAP, text);
    }
    return call(SYS_SHARED_SIZE, text) == 0;
}

}  // namespace

int tarn_main(List<char*>*) {
    int made = 0;
    while (made < kOwn && (own[made] = call(SYS_SHARED_CREATE, 4096)) != 0) ++made;
    const bool refused = call(SYS_SHARED_CREATE, 4096) == 0;
    int next = 0;
    for (int i = 1; i < made; ++i)
        if (own[i] == own[i - 1] + 1) ++next;
    printf("region_prober: %d made, the next %s, %d handles one above the last\n", made, refused ? "refused" : "made",
           next);
    guess();

    int full = 0, freed = 0;
    uint32_t bigs = 0;
    for (int i = 0; i < kChildren; ++i) {
        uint32_t childMade = 0, big = 0;
        const bool gone = child(i % 2 == 1, childMade, big);
        if (childMade == 16) ++full;
        if (gone) ++freed;
        if (i == 0) bigs = big;
    }
    printf("region_prober: %d of %d children made 16 regions (%u of 16 MiB); %d gone with their last holder\n", full,
           kChildren, bigs, freed);
    return 0;
}
