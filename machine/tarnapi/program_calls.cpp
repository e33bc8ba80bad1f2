// Program start and the kernel log over the kernel socket.
#include <string.h>

#include "machine/tarnapi/kernel_connection.h"
#include "platform/kernel_transport.h"

using tarn::KernelConnection;
using tarn::proto::Request;

namespace tarn_transport {

static_assert(kMaxProgramPath < tarn::proto::kMaxPayload, "a program path goes in one request");

// The flag travels in a[0] and the path as payload of exactly length bytes, so path needs no NUL.
int startProgram(const char* path, uint32_t length, int flag) {
    Request r{};
    r.op = tarn::proto::OpExecute;
    r.a[0] = static_cast<uint32_t>(flag);
    return KernelConnection::instance().call(r, path, length).result;
}

int printKernelLog(const char* text) {
    Request r{};
    r.op = tarn::proto::OpKernelLog;
    // Text beyond kMaxPayload bytes is cut off, and strnlen never reads past that bound.
    return KernelConnection::instance().call(r, text, strnlen(text, tarn::proto::kMaxPayload)).result;
}

}  // namespace tarn_transport
