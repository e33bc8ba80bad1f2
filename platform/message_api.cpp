// Messages and thread look-ups, on the kernel calls of the binding.
#include "platform/hosted_api.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"

namespace {

// The kernel writes a message it hands over straight into the caller's
// record (a transport leaves the record alone unless it took one).
int receiveFiltered(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    MessageInfo scratch;
    return tarn_transport::take(info ? *info : scratch, from, code, timeoutMs);
}

// THREAD_NONE means not looked up yet; getThreadID fills it on first use.
uint32_t cachedSelf = THREAD_NONE;

// The record as a send passes it on: a text length that fits, no sender.
// The caller's own record where it is so already (as a record made by
// create() is), so that the kernel copies it straight from there; else a
// copy made so.
const MessageInfo& outgoing(const MessageInfo& info, MessageInfo& copy) {
    if (info.length < sizeof info.str && info.from == 0) return info;
    copy = info;
    if (copy.length >= sizeof copy.str) copy.length = sizeof copy.str - 1;
    copy.from = 0;
    return copy;
}

int sendThenReceive(uint32_t thread, const MessageInfo& request, bool receiveAfterFailedSend, MessageInfo* into,
                    uint32_t from, uint32_t code, int timeoutMs, int* sendResult) {
    MessageInfo copy, scratch;
    int sent = 0;
    const int r = tarn_transport::exchange(thread, outgoing(request, copy), receiveAfterFailedSend, into ? *into : scratch,
                                           from, code, timeoutMs < 0 ? -1 : timeoutMs, sent);
    if (sendResult) *sendResult = sent;
    return r;
}

}  // namespace

namespace TarnAPI {
namespace Message {

int send(uint32_t thread, MessageInfo* info) {
    if (info == nullptr) return 1;
    MessageInfo copy;
    return tarn_transport::deliver(thread, outgoing(*info, copy));
}

int receive(MessageInfo* info) { return receiveFiltered(info, THREAD_NONE, 0, -1); }

// Answers to info->from, so the record must be one that was received; arg3 is sent as 0.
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

// A timeout of 0 polls, where receive passes -1 to block.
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
