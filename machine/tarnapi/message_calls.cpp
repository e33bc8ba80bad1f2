// Messages and thread look-ups over the kernel socket.
#include <string.h>
#include <time.h>

#include "machine/tarnapi/hosted_api.h"
#include "machine/tarnapi/kernel_connection.h"
#include "platform/message.h"

using tarn::KernelConnection;
using tarn::proto::Answer;
using tarn::proto::Request;

namespace {

void fillText(MessageInfo* info, const char* text) {
    memset(info->str, 0, sizeof info->str);
    info->length = 0;
    if (text == nullptr) return;
    const size_t n = strnlen(text, sizeof info->str - 1);
    memcpy(info->str, text, n);
    info->length = static_cast<uint32_t>(n);
}

int receiveFiltered(MessageInfo* info, uint32_t from, uint32_t code, int timeoutMs) {
    Request r = tarn::proto::makeRequest(tarn::proto::OpReceive, from, code);
    r.timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
    MessageInfo got;
    const Answer a = KernelConnection::instance().messageCall(r, nullptr, &got);
    if (a.result != 0 || a.payloadLength != sizeof got) return a.result != 0 ? a.result : 1;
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
    return KernelConnection::instance().messageCall(tarn::proto::makeRequest(tarn::proto::OpSend, thread), &copy, nullptr).result;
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
    const Answer a = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpLookup), name, strnlen(name, 256));
    return a.v[0];
}

}  // namespace Message

namespace System {

uint32_t getParentThreadID() { return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpParent)).v[0]; }

uint32_t getThreadID() {
    if (cachedSelf == THREAD_NONE) cachedSelf = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpSelf)).v[0];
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

uint32_t tarnhost_parent_of(uint32_t thread) {
    return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpParentOf, thread)).v[0];
}

void tarnhost_boot_finished() { KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpBootFinished)); }

uint64_t tarnhost_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
