// The fake platform's System API calls for messages, program starts and the
// kernel log, faked at the API itself: tests of programs script what their
// calls return (the fake platform's other half is fake_platform.cpp).
#include <stdlib.h>

#include "platform/tarnapi.h"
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

}  // namespace

// Message records (create and the send that builds one) are the platform's
// own, from platform/message_records.cpp; what reaches a kernel is faked here.
namespace TarnAPI {
namespace Message {

int send(uint32_t thread, MessageInfo* info) {
    MessageInfo copy = *info;
    copy.from = fake().ownThread;
    fake().sent.push_back({thread, copy});
    return fake().sendResult ? fake().sendResult(thread, copy) : 0;
}

int receive(MessageInfo* info) {
    FakePlatform& p = fake();
    if (p.incoming.empty()) {
        if (p.onReceiveExhausted) p.onReceiveExhausted();
        if (p.incoming.empty()) exit(FakePlatform::kScriptEnded);
    }
    *info = p.incoming.front();
    p.incoming.pop_front();
    return 0;
}

int reply(MessageInfo* info, uint32_t arg1, uint32_t arg2, const char* text) {
    fake().replies.push_back({info->from, info->code, arg1, arg2, text ? std::string(text) : std::string()});
    return 0;
}

uint32_t lookupMainThread(const char* name) {
    auto it = fake().mainThreads.find(name ? name : "");
    return it == fake().mainThreads.end() ? THREAD_NONE : it->second;
}

}  // namespace Message

namespace System {
uint32_t getThreadID() { return fake().ownThread; }
}  // namespace System
}  // namespace TarnAPI

int tarnapi_register_to_server(int, int on) {
    fake().registrations.push_back(on);
    return fake().registerResult;
}

int tarnapi_call_process_execute_file(const char* path, int flag) {
    std::string p = path ? path : "";
    fake().starts.push_back({p, flag});
    return fake().startResult ? fake().startResult(p, flag) : 0;
}

int tarnapi_kernel_log_print(const char* text) {
    fake().kernelLog.push_back(text ? text : "");
    return 0;
}
