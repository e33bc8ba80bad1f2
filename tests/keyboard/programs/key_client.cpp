// A keyboard-server client for the machine tests and benchmarks. It
// registers its thread, then prints each key event it gets ("event N key=K
// mod=M chr=C") and keeps a count and a running hash of the characters
// pressed. Other programs steer it with messages (from the monitor's `send`):
//   KC_QUIET      stop printing events (counting goes on)
//   KC_REPORT     print "report events=N presses=P hash=H"
//   KC_UNREGISTER unregister and print the result
//   KC_FORGE a1   send MSG_KEY_REGISTER for thread a1 to the keyboard server
//                 and print the answer's first argument
//   KC_SHARE a1   hand the keyboard server the text "marker-<a1>" in a
//                 shared region (MSG_SHARED_TEXT)
//   KC_PING a1    print "pong <a1>" (the direct path, for comparisons)
#include <stdio.h>
#include <string.h>

#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

namespace {

enum : uint32_t {
    KC_QUIET = 0x7001,
    KC_REPORT = 0x7002,
    KC_UNREGISTER = 0x7003,
    KC_FORGE = 0x7004,
    KC_SHARE = 0x7005,
    KC_PING = 0x7006,
};

constexpr int kReplyTimeoutMs = 5000;

struct Tally {
    uint32_t events = 0;
    uint32_t presses = 0;
    uint32_t hash = 0;
    bool quiet = false;
};

uint32_t keyboardServer() { return TarnAPI::Message::lookupMainThread("keyboard_server"); }

void onKey(Tally& tally, const MessageInfo& m) {
    ++tally.events;
    if ((m.arg2 & KEYMOD_DOWN) && (m.arg2 & KEYMOD_CHAR)) {
        ++tally.presses;
        tally.hash = tally.hash * 31u + (m.arg3 & 0xFFu);
    }
    if (!tally.quiet) printf("event %u key=%x mod=%x chr=%x\n", tally.events, m.arg1, m.arg2, m.arg3);
}

void forge(uint32_t victim) {
    const uint32_t server = keyboardServer();
    MessageInfo answer;
    memset(&answer, 0, sizeof answer);
    if (TarnAPI::Message::send(server, MSG_KEY_REGISTER, victim, 0, 0, nullptr) != 0 ||
        tarnhost_receive_from(&answer, server, MSG_KEY_REGISTER, kReplyTimeoutMs) != 0) {
        printf("forge failed\n");
        return;
    }
    printf("forge reply arg1=%u\n", answer.arg1);
}

// "marker-N" (the PC's C library has printf only, so the digits by hand).
size_t markerText(char* text, uint32_t n) {
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    memcpy(text, "marker-", 7);
    for (size_t i = 0; i < count; ++i) text[7 + i] = digits[count - 1 - i];
    text[7 + count] = 0;
    return 7 + count;
}

void share(uint32_t n) {
    char text[32];
    const size_t length = markerText(text, n);
    const uint32_t handle = TarnAPI::MemoryMap::create(sizeof text);
    uint8_t* region = handle != 0 ? TarnAPI::MemoryMap::map(handle) : nullptr;
    if (region == nullptr) {
        printf("share failed\n");
        return;
    }
    memcpy(region, text, length + 1);
    TarnAPI::Message::send(keyboardServer(), MSG_SHARED_TEXT, handle, 0, 0, nullptr);
}

}  // namespace

int tarn_main(List<char*>*) {
    const int registered = tarnapi_register_to_server(1, 1);
    printf("key_client ready tid=%x registered=%d\n", TarnAPI::System::getThreadID(), registered);
    Tally tally;
    MessageInfo m;
    for (;;) {
        if (TarnAPI::Message::receive(&m) != 0) continue;
        switch (m.code) {
        case MSG_KEY_EVENT: onKey(tally, m); break;
        case KC_QUIET: tally.quiet = true; break;
        case KC_REPORT:
            printf("report events=%u presses=%u hash=%08x\n", tally.events, tally.presses, tally.hash);
            break;
        case KC_UNREGISTER: printf("unregistered=%d\n", tarnapi_register_to_server(1, 0)); break;
        case KC_FORGE: forge(m.arg1); break;
        case KC_SHARE: share(m.arg1); break;
        case KC_PING: printf("pong %u\n", m.arg1); break;
        default: break;
        }
    }
}
