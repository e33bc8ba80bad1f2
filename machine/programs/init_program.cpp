// "INIT": the start-up thread stand-in. Servers that find it send their
// MSG_READY here; INIT passes each one on to the sender's parent (arg1 = the
// server), so that whoever started the server learns that it is ready.
#include <stdio.h>

#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    printf("INIT: running\n");
    for (;;) {
        MessageInfo m;
        if (TarnAPI::Message::receive(&m) != 0) continue;
        if (m.code != MSG_READY) {
            printf("INIT: got code=%u from=%x\n", m.code, m.from);
            continue;
        }
        const uint32_t parent = tarnhost_parent_of(m.from);
        printf("INIT: %x is ready\n", m.from);
        if (parent != THREAD_NONE) TarnAPI::Message::send(parent, MSG_READY, m.from, 0, 0, nullptr);
    }
}
