// The message and thread calls over the kernel socket.
#include <string.h>
#include <time.h>

#include "platform/hosted_api.h"
#include "machine/tarnapi/kernel_connection.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"

using tarn::KernelConnection;
using tarn::proto::Answer;
using tarn::proto::Request;

namespace tarn_transport {

// Turns message and thread calls into kernel requests and unpacks the answers. Sends and receives
// go through messageCall, which can use the shared channel; lookups and the other calls go through
// call. Each one waits for its answer before it returns. Only the clock at the end is read
// locally, without the kernel.
int deliver(uint32_t thread, const MessageInfo& record) {
    return KernelConnection::instance()
        .messageCall(tarn::proto::makeRequest(tarn::proto::OpSend, thread), &record, nullptr)
        .result;
}

int take(MessageInfo& into, uint32_t from, uint32_t code, int timeoutMs) {
    Request r = tarn::proto::makeRequest(tarn::proto::OpReceive, from, code);
    // Every negative timeout becomes -1, the protocol's value for no limit, so -500 also waits
    // without end.
    r.timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
    const Answer a = KernelConnection::instance().messageCall(r, nullptr, &into);
    // A result of 0 without a whole MessageInfo still counts as a failure, reported as 1, so 0
    // means that into was filled.
    if (a.result != 0 || a.payloadLength != sizeof into) return a.result != 0 ? a.result : 1;
    return 0;
}

// Sends and then receives in one round trip. The return value speaks for the receive and sent for
// the send; when a failed send skips the receive, the return is 1 and sent tells why.
int exchange(uint32_t thread, const MessageInfo& record, bool takeAfterFailedSend, MessageInfo& into, uint32_t from,
             uint32_t code, int timeoutMs, int& sent) {
    Request r = tarn::proto::makeRequest(tarn::proto::OpSendReceive, thread, from, code,
                                         takeAfterFailedSend ? tarn::proto::SendReceiveAlways : 0u);
    r.timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
    const Answer a = KernelConnection::instance().messageCall(r, &record, &into);
    sent = static_cast<int>(a.v[0]);
    if (a.result != 0 || a.payloadLength != sizeof into) return a.result != 0 ? a.result : 1;
    return 0;
}

uint32_t lookUpMainThread(const char* name) {
    return KernelConnection::instance()
        .call(tarn::proto::makeRequest(tarn::proto::OpLookup), name, strnlen(name, 256))
        .v[0];
}

uint32_t ownThread() { return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpSelf)).v[0]; }

}  // namespace tarn_transport

namespace TarnAPI {
namespace System {

uint32_t getParentThreadID() {
    return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpParent)).v[0];
}

}  // namespace System
}  // namespace TarnAPI

uint32_t tarnhost_parent_of(uint32_t thread) {
    return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpParentOf, thread)).v[0];
}

void tarnhost_boot_finished() {
    KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpBootFinished));
}

uint64_t tarnhost_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
