// Floods the keyboard server with messages it has no use for, as fast as
// it can, then says in the kernel log how many went in and how many a full
// mailbox refused. The keyboard and the shell must keep working.
#include <stdio.h>

#include "platform/kernel_log.h"
#include "platform/tarnapi.h"

namespace {

constexpr uint32_t kFloodCode = 0x7F01;  // no code of the keyboard protocol
constexpr int kMessages = 50000;

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t server = TarnAPI::Message::lookupMainThread("keyboard_server");
    if (server == THREAD_NONE) {
        printf("key_flooder: no keyboard_server\n");
        return 1;
    }
    int refused = 0;
    for (int i = 0; i < kMessages; ++i)
        if (TarnAPI::Message::send(server, kFloodCode, static_cast<uint32_t>(i)) != 0) ++refused;
    printf("key_flooder: %d messages sent, %d refused\n", kMessages, refused);
    tarnapi_kernel_log_print(refused > 0 ? "key_flooder: ends after 50000 messages, some refused by a full mailbox"
                                         : "key_flooder: ends after 50000 messages, none refused");
    return 0;
}
