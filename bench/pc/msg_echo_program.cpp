// The partner of msg_bench: tells its parent it is there, then answers
// every message with one of the same code until it gets the stop code.
#include "bench/pc/msg_bench_codes.h"
#include "platform/tarnapi.h"

int tarn_main(List<char*>*) {
    const uint32_t parent = TarnAPI::System::getParentThreadID();
    if (TarnAPI::Message::send(parent, MSG_READY) != 0) return 1;
    for (;;) {
        MessageInfo m;
        if (TarnAPI::Message::receive(&m) != 0) continue;
        if (m.code == MSG_BENCH_STOP) return 0;
        TarnAPI::Message::reply(&m, m.arg1, 0, nullptr);
    }
}
