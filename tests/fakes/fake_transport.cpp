// The fake platform as the kernel below the platform's own System API calls
// (platform/message_api.cpp, program_api.cpp): it implements the transport
// seam (kernel_transport.h) on the same scripted state, so tests run those
// calls themselves.
#include <stdlib.h>

#include "platform/kernel_transport.h"
#include "tests/fakes/fake_platform.h"

// The fake's state lives with these calls: every test that uses the fake
// links this file, so calls it makes only through a library (TARNLIBC's
// kernel log) are there too.
FakePlatform& FakePlatform::instance() {
    static FakePlatform* platform = new FakePlatform();
    return *platform;
}

void FakePlatform::reset() { instance() = FakePlatform(); }

namespace {

FakePlatform& fake() { return FakePlatform::instance(); }

bool matches(const MessageInfo& m, uint32_t from, uint32_t code) {
    return (from == THREAD_NONE || m.from == from) && (code == 0 || m.code == code);
}

}  // namespace

namespace tarn_transport {

int deliver(uint32_t thread, const MessageInfo& record) {
    fake().sent.push_back({thread, record});
    return fake().sendResult ? fake().sendResult(thread, record) : 0;
}

int take(MessageInfo& into, uint32_t from, uint32_t code, int timeoutMs) {
    FakePlatform& p = fake();
    for (;;) {
        for (auto it = p.incoming.begin(); it != p.incoming.end(); ++it) {
            if (!matches(*it, from, code)) continue;
            into = *it;
            p.incoming.erase(it);
            return 0;
        }
        // Nothing scripted will come for a receive with a time limit: its
        // time runs out. One without a limit gets a last chance, then the
        // script has ended.
        if (timeoutMs >= 0) return 1;
        const size_t before = p.incoming.size();
        if (p.onReceiveExhausted) p.onReceiveExhausted();
        if (p.incoming.size() == before) exit(FakePlatform::kScriptEnded);
    }
}

int exchange(uint32_t thread, const MessageInfo& record, bool takeAfterFailedSend, MessageInfo& into, uint32_t from,
             uint32_t code, int timeoutMs, int& sent) {
    sent = deliver(thread, record);
    if (sent != 0 && !takeAfterFailedSend) return 1;
    return take(into, from, code, timeoutMs);
}

uint32_t lookUpMainThread(const char* name) {
    auto it = fake().mainThreads.find(name);
    return it == fake().mainThreads.end() ? THREAD_NONE : it->second;
}

uint32_t ownThread() { return fake().ownThread; }

int startProgram(const char* path, uint32_t length, int flag) {
    const std::string p(path, length);
    fake().starts.push_back({p, flag});
    return fake().startResult ? fake().startResult(p, flag) : 0;
}

int printKernelLog(const char* text) {
    fake().kernelLog.push_back(text);
    return 0;
}

}  // namespace tarn_transport
