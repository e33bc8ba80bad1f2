// The partner of msg_bench: tells its parent it is there, then answers
// every message with one of the same code until it gets the stop code, each
// answer and the wait for the next message in one call (as a server does).
#include "bench/pc/msg_bench_codes.h"
#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    const uint32_t parent = TarnAPI::System::getParentThreadID();
    if (TarnAPI::Message::send(parent, MSG_READY) != 0) return 1;
    MessageInfo m;
    while (TarnAPI::Message::receive(&m) != 0) {
    }
    for (;;) {
        if (m.code == MSG_BENCH_STOP) return 0;
        MessageInfo next;
        while (tarnhost_reply_receive(&m, m.arg1, 0, nullptr, &next, nullptr) != 0) {
        }
        m = next;
    }
}
