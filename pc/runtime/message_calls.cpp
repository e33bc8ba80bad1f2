// The message and thread calls through the kernel's int 0x80 gate.
#include "platform/hosted_api.h"
#include "pc/runtime/system_call.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"

using tarn_pc::pointerArgument;
using tarn_pc::systemCall;

namespace {

// Thread numbers count up from 1; the kernel's error results sit at the top
// of the range and name no thread.
uint32_t threadOrNone(uint32_t answer) { return answer >= tarn_pc::SYS_ERROR_UNKNOWN ? THREAD_NONE : answer; }

uint32_t timeoutArgument(int timeoutMs) { return timeoutMs < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(timeoutMs); }

}  // namespace

namespace tarn_transport {

int deliver(uint32_t thread, const MessageInfo& record) {
    return static_cast<int>(systemCall(tarn_pc::SYS_SEND, thread, pointerArgument(&record)));
}

int take(MessageInfo& into, uint32_t from, uint32_t code, int timeoutMs) {
    const uint32_t r = from == THREAD_NONE && code == 0
                           ? systemCall(tarn_pc::SYS_RECEIVE, pointerArgument(&into), timeoutArgument(timeoutMs))
                           : systemCall(tarn_pc::SYS_RECEIVE_FROM, pointerArgument(&into), from, code,
                                        timeoutArgument(timeoutMs));
    return static_cast<int>(r);
}

int exchange(uint32_t thread, const MessageInfo& record, bool takeAfterFailedSend, MessageInfo& into, uint32_t from,
             uint32_t code, int timeoutMs, int& sent) {
    // One call: the kernel has this thread waiting before the receiver of
    // the record runs, so the answer comes straight back.
    const tarn_pc::ExchangeRequest request{thread, from, code, timeoutMs < 0 ? -1 : timeoutMs,
                                           takeAfterFailedSend ? 1u : 0u};
    uint32_t sendResult = 0;
    const uint32_t r = tarn_pc::sendReceiveCall(request, &record, &into, &sendResult);
    sent = static_cast<int>(sendResult);
    return static_cast<int>(r);
}

uint32_t lookUpMainThread(const char* name) {
    return threadOrNone(systemCall(tarn_pc::SYS_LOOKUP_MAIN_THREAD, pointerArgument(name)));
}

uint32_t ownThread() { return threadOrNone(systemCall(tarn_pc::SYS_GET_THREAD_ID)); }

}  // namespace tarn_transport

namespace TarnAPI {
namespace System {

uint32_t getParentThreadID() { return threadOrNone(systemCall(tarn_pc::SYS_GET_PARENT_THREAD, THREAD_NONE)); }

}  // namespace System
}  // namespace TarnAPI

// THREAD_NONE would ask the kernel about the caller itself: it names nobody here.
uint32_t tarnhost_parent_of(uint32_t thread) {
    if (thread == THREAD_NONE) return THREAD_NONE;
    return threadOrNone(systemCall(tarn_pc::SYS_GET_PARENT_THREAD, thread));
}

void tarnhost_boot_finished() { systemCall(tarn_pc::SYS_BOOT_FINISHED); }

uint64_t tarnhost_now_ms() { return tarn_pc::systemCall64(tarn_pc::SYS_TIME_MS); }
