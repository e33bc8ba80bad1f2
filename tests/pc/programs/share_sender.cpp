// Hands the keyboard server a text in a shared region (MSG_SHARED_TEXT),
// which it prints; then waits, so that the region outlives the server's use.
#include <stdio.h>

#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    static const char kText[] = "a text from share_sender";
    const uint32_t handle = TarnAPI::MemoryMap::create(sizeof kText);
    uint8_t* region = handle != 0 ? TarnAPI::MemoryMap::map(handle) : nullptr;
    if (region == nullptr) {
        printf("share_sender: no shared region\n");
        return 1;
    }
    memcpy(region, kText, sizeof kText);
    const uint32_t server = TarnAPI::Message::lookupMainThread("keyboard_server");
    printf("share_sender: sent, result %d\n", TarnAPI::Message::send(server, MSG_SHARED_TEXT, handle));
    for (;;) {
        MessageInfo m;
        TarnAPI::Message::receive(&m);
    }
}
