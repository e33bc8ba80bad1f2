// Messages and thread look-ups, on the kernel calls of the binding.
#include "platform/hosted_api.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"

namespace {

int receiveFiltered(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    MessageInfo got;
    const int r = tarn_transport::take(got, from, code, timeoutMs);
    if (r != 0) return r;
    if (info) *info = got;
    return 0;
}

uint32_t cachedSelf = THREAD_NONE;

// The record as a send passes it on: a text length that fits, no sender.
MessageInfo outgoing(const MessageInfo& info) {
    MessageInfo copy = info;
    if (copy.length >= sizeof copy.str) copy.length = sizeof copy.str - 1;
    copy.from = 0;
    return copy;
}

int sendThenReceive(uint32_t thread, const MessageInfo& request, bool receiveAfterFailedSend, MessageInfo* into,
                    uint32_t from, uint32_t code, int timeoutMs, int* sendResult) {
    MessageInfo got;
    int sent = 0;
    const int r = tarn_transport::exchange(thread, outgoing(request), receiveAfterFailedSend, got, from, code,
                                           timeoutMs < 0 ? -1 : timeoutMs, sent);
    if (sendResult) *sendResult = sent;
    if (r == 0 && into) *into = got;
    return r;
}

}  // namespace

namespace TarnAPI {
namespace Message {

int send(uint32_t thread, MessageInfo* info) {
    if (info == nullptr) return 1;
    return tarn_transport::deliver(thread, outgoing(*info));
}

int receive(MessageInfo* info) { return receiveFiltered(info, THREAD_NONE, 0, -1); }

int reply(MessageInfo* info, uint32_t arg1, uint32_t arg2, const char* text) {
    if (info == nullptr) return 1;
    return send(info->from, info->code, arg1, arg2, 0, text);
}

uint32_t lookupMainThread(const char* name) {
    if (name == nullptr) return THREAD_NONE;
    return tarn_transport::lookUpMainThread(name);
}

}  // namespace Message

namespace System {

uint32_t getThreadID() {
    if (cachedSelf == THREAD_NONE) cachedSelf = tarn_transport::ownThread();
    return cachedSelf;
}

}  // namespace System
}  // namespace TarnAPI

int tarnhost_receive_timeout(MessageInfo* info, int timeoutMs) {
    return receiveFiltered(info, THREAD_NONE, 0, timeoutMs);
}

int tarnhost_try_receive(MessageInfo* info) { return receiveFiltered(info, THREAD_NONE, 0, 0); }

int tarnhost_receive_from(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    return receiveFiltered(info, from, code, timeoutMs);
}

int tarnhost_send_receive_from(uint32_t thread, MessageInfo* request, MessageInfo* answer, uint32_t from,
                               uint32_t code, int timeoutMs, int* sendResult) {
    if (request == nullptr) {
        if (sendResult) *sendResult = 1;
        return 1;
    }
    return sendThenReceive(thread, *request, false, answer, from, code, timeoutMs, sendResult);
}

int tarnhost_reply_receive(MessageInfo* request, uint32_t arg1, uint32_t arg2, const char* text, MessageInfo* next,
                           int* replyResult) {
    if (request == nullptr) {
        if (replyResult) *replyResult = 1;
        return receiveFiltered(next, THREAD_NONE, 0, -1);
    }
    MessageInfo answer;
    TarnAPI::Message::create(&answer, request->code, arg1, arg2, 0, text);
    return sendThenReceive(request->from, answer, true, next, THREAD_NONE, 0, -1, replyResult);
}
