// Floods the keyboard server with messages it has no use for, as fast as it
// can for a few seconds, then says in the kernel log how many went in and
// how many a full mailbox refused. Keys typed meanwhile must still reach the
// shell, and the keyboard server must go on afterwards.
#include <stdio.h>

#include "libc/log_print.h"
#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

namespace {

constexpr uint32_t kFloodCode = 0x7F01;  // no code of the keyboard protocol
constexpr uint64_t kFloodMs = 3000;
constexpr int kSendsBetweenClockReads = 256;

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t server = TarnAPI::Message::lookupMainThread("keyboard_server");
    if (server == THREAD_NONE) {
        printf("key_flooder: no keyboard_server\n");
        return 1;
    }
    printf("key_flooder: flooding keyboard_server\n");
    const uint64_t end = tarnhost_now_ms() + kFloodMs;
    uint32_t sent = 0, refused = 0;
    while (tarnhost_now_ms() < end) {
        for (int i = 0; i < kSendsBetweenClockReads; ++i, ++sent)
            if (TarnAPI::Message::send(server, kFloodCode, sent) != 0) ++refused;
    }
    printf("key_flooder: %u messages sent, %u refused\n", sent, refused);
    tarnlibc::logprintf("key_flooder: ends after %u messages, %u refused by a full mailbox", sent, refused);
    return 0;
}
