// Window calls for the toolkit.
#include <string.h>

#include "machine/tarnapi/hosted_windows.h"
#include "machine/tarnapi/kernel_connection.h"

using tarn::KernelConnection;
using tarn::proto::Answer;
using tarn::proto::Request;

namespace {

// Turns window calls into kernel requests, each waiting for its answer and returning the kernel's
// result, 0 for success. Calls that need nothing but that result share one helper; the others also
// read values out of the answer. Captions travel as payload without a terminating zero, cut to the
// payload limit, and a null caption is sent as an empty one.
size_t captionLength(const char* caption) { return caption ? strnlen(caption, tarn::proto::kMaxPayload) : 0; }

int simple(uint32_t op, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    return KernelConnection::instance().call(tarn::proto::makeRequest(op, a0, a1, a2)).result;
}

}  // namespace

int tarnhost_window_create(int x, int y, int clientWidth, int clientHeight, const char* caption, uint32_t* windowId,
                           uint32_t* surface) {
    const Answer a = KernelConnection::instance().call(
        tarn::proto::makeRequest(tarn::proto::OpWindowCreate, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                 static_cast<uint32_t>(clientWidth), static_cast<uint32_t>(clientHeight)),
        caption, captionLength(caption));
    // The outputs are written only on success and keep their old values otherwise; either pointer
    // may be null.
    if (a.result == 0) {
        if (windowId) *windowId = a.v[0];
        if (surface) *surface = a.v[1];
    }
    return a.result;
}

int tarnhost_window_set_caption(uint32_t windowId, const char* caption) {
    return KernelConnection::instance()
        .call(tarn::proto::makeRequest(tarn::proto::OpWindowCaption, windowId), caption, captionLength(caption))
        .result;
}

int tarnhost_window_move(uint32_t windowId, int x, int y) {
    return simple(tarn::proto::OpWindowMove, windowId, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

int tarnhost_window_resize(uint32_t windowId, int clientWidth, int clientHeight, uint32_t* surface) {
    const Answer a = KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpWindowResize, windowId,
                                                                                static_cast<uint32_t>(clientWidth),
                                                                                static_cast<uint32_t>(clientHeight)));
    // The surface comes in v[0] here, while create has it in v[1] behind the window id. A caller
    // that passes null does not learn it.
    if (a.result == 0 && surface) *surface = a.v[0];
    return a.result;
}

int tarnhost_window_show(uint32_t windowId, int visible) {
    // Any nonzero visible is sent as 1.
    return simple(tarn::proto::OpWindowShow, windowId, visible ? 1 : 0);
}

int tarnhost_window_present(uint32_t windowId, int* paced) {
    const Answer a = KernelConnection::instance().call(
        tarn::proto::makeRequest(tarn::proto::OpWindowPresent, windowId));
    // Unlike the outputs of create and resize, paced is also written on failure, as 0. It is 1
    // only when the call succeeded and v[0] is exactly 1.
    if (paced) *paced = a.result == 0 && a.v[0] == 1 ? 1 : 0;
    return a.result;
}

int tarnhost_window_destroy(uint32_t windowId) { return simple(tarn::proto::OpWindowDestroy, windowId); }
