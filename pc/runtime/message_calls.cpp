// Messages and thread look-ups through the kernel's message calls.
#include <string.h>

#include "machine/tarnapi/hosted_api.h"
#include "pc/runtime/system_call.h"
#include "platform/message.h"

using tarn_pc::pointerArgument;
using tarn_pc::systemCall;

namespace {

// Thread numbers count up from 1; the kernel's error results sit at the top
// of the range and name no thread.
uint32_t threadOrNone(uint32_t answer) { return answer >= tarn_pc::SYS_ERROR_UNKNOWN ? THREAD_NONE : answer; }

uint32_t timeoutArgument(int timeoutMs) { return timeoutMs < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(timeoutMs); }

void fillText(MessageInfo* info, const char* text) {
    memset(info->str, 0, sizeof info->str);
    info->length = 0;
    if (text == nullptr) return;
    size_t n = 0;
    while (n < sizeof info->str - 1 && text[n] != '\0') ++n;
    memcpy(info->str, text, n);
    info->length = static_cast<uint32_t>(n);
}

int receiveFiltered(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    MessageInfo got;
    const uint32_t r = from == THREAD_NONE && code == 0
                           ? systemCall(tarn_pc::SYS_RECEIVE, pointerArgument(&got), timeoutArgument(timeoutMs))
                           : systemCall(tarn_pc::SYS_RECEIVE_FROM, pointerArgument(&got), from, code, timeoutArgument(timeoutMs));
    if (r != 0) return static_cast<int>(r);
    if (info) *info = got;
    return 0;
}

uint32_t cachedSelf = THREAD_NONE;

}  // namespace

namespace TarnAPI {
namespace Message {

int send(uint32_t thread, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* text) {
    MessageInfo info;
    create(&info, code, arg1, arg2, arg3, text);
    return send(thread, &info);
}

int send(uint32_t thread, MessageInfo* info) {
    if (info == nullptr) return 1;
    MessageInfo copy = *info;
    if (copy.length >= sizeof copy.str) copy.length = sizeof copy.str - 1;
    copy.from = 0;
    return static_cast<int>(systemCall(tarn_pc::SYS_SEND, thread, pointerArgument(&copy)));
}

int receive(MessageInfo* info) { return receiveFiltered(info, THREAD_NONE, 0, -1); }

void create(MessageInfo* info, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* text) {
    if (info == nullptr) return;
    info->code = code;
    info->arg1 = arg1;
    info->arg2 = arg2;
    info->arg3 = arg3;
    info->from = 0;
    fillText(info, text);
}

int reply(MessageInfo* info, uint32_t arg1, uint32_t arg2, const char* text) {
    if (info == nullptr) return 1;
    return send(info->from, info->code, arg1, arg2, 0, text);
}

uint32_t lookupMainThread(const char* name) {
    if (name == nullptr) return THREAD_NONE;
    return threadOrNone(systemCall(tarn_pc::SYS_LOOKUP_MAIN_THREAD, pointerArgument(name)));
}

}  // namespace Message

namespace System {

uint32_t getParentThreadID() { return threadOrNone(systemCall(tarn_pc::SYS_GET_PARENT_THREAD, THREAD_NONE)); }

uint32_t getThreadID() {
    if (cachedSelf == THREAD_NONE) cachedSelf = threadOrNone(systemCall(tarn_pc::SYS_GET_THREAD_ID));
    return cachedSelf;
}

}  // namespace System
}  // namespace TarnAPI

int tarnhost_receive_timeout(MessageInfo* info, int timeoutMs) { return receiveFiltered(info, THREAD_NONE, 0, timeoutMs); }

int tarnhost_try_receive(MessageInfo* info) { return receiveFiltered(info, THREAD_NONE, 0, 0); }

int tarnhost_receive_from(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    return receiveFiltered(info, from, code, timeoutMs);
}

// THREAD_NONE would ask the kernel about the caller itself: it names nobody here.
uint32_t tarnhost_parent_of(uint32_t thread) {
    if (thread == THREAD_NONE) return THREAD_NONE;
    return threadOrNone(systemCall(tarn_pc::SYS_GET_PARENT_THREAD, thread));
}

void tarnhost_boot_finished() { systemCall(tarn_pc::SYS_BOOT_FINISHED); }

uint64_t tarnhost_now_ms() { return tarn_pc::systemCall64(tarn_pc::SYS_TIME_MS); }
