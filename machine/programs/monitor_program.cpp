// "MONITOR.BIN": the system monitor stand-in. It starts the servers of its
// boot list one by one, waits for each one's MSG_READY, tells the machine
// that boot is done, and then prints every message it receives.
#include <stdio.h>

#include "platform/hosted_api.h"
#include "platform/tarnapi.h"

namespace {

const char* const kBootList[] = {"/SERVERS/keyboard_server", "/SERVERS/shell_server"};
constexpr int kReadyTimeoutMs = 10000;

// A MSG_READY counts when the started program sends it, or when INIT passes
// on one of a program that this monitor started.
bool isReadyFromChild(const MessageInfo& m, uint32_t self) {
    if (m.code != MSG_READY) return false;
    if (tarnhost_parent_of(m.from) == self) return true;
    const uint32_t init = TarnAPI::Message::lookupMainThread("INIT");
    return init != THREAD_NONE && m.from == init && tarnhost_parent_of(m.arg1) == self;
}

void waitForReady(const char* path, uint32_t self) {
    const uint64_t deadline = tarnhost_now_ms() + kReadyTimeoutMs;
    for (;;) {
        const uint64_t now = tarnhost_now_ms();
        if (now >= deadline) {
            printf("MONITOR.BIN: %s did not report ready within %d s; going on\n", path, kReadyTimeoutMs / 1000);
            return;
        }
        MessageInfo m;
        if (tarnhost_receive_timeout(&m, static_cast<int>(deadline - now)) != 0) continue;
        if (isReadyFromChild(m, self)) {
            printf("MONITOR.BIN: %s is ready\n", path);
            return;
        }
        printf("MONITOR.BIN: during boot, dropped code=%u from=%x\n", m.code, m.from);
    }
}

}  // namespace

int tarn_main(List<char*>*) {
    const uint32_t self = TarnAPI::System::getThreadID();
    for (const char* path : kBootList) {
        const int r = tarnapi_call_process_execute_file(path, 0);
        if (r == 1) continue;  // not built into this machine
        if (r != 0) {
            printf("MONITOR.BIN: cannot start %s (code %d)\n", path, r);
            continue;
        }
        waitForReady(path, self);
    }
    printf("MONITOR.BIN: boot finished\n");
    tarnhost_boot_finished();
    for (;;) {
        MessageInfo m;
        if (TarnAPI::Message::receive(&m) != 0) continue;
        printf("MONITOR.BIN: got code=%u arg1=%u arg2=%u arg3=%u from=%x\n", m.code, m.arg1, m.arg2, m.arg3, m.from);
    }
}
