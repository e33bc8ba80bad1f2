#include "machine/forms/hosted_window_backend.h"

#include "platform/hosted_api.h"
#include "machine/tarnapi/hosted_windows.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/memory_map.h"

namespace tarn {
namespace forms {

namespace {

// The surface is filled in only when the mapping succeeds, so a failure leaves it as it was. The
// pixels cover the frame as well as the client area, hence the outer sizes, which are computed
// from the client size by the WindowFrame rules.
bool mapSurface(uint32_t id, uint32_t handle, int clientWidth, int clientHeight, WindowSurface* surface) {
    uint8_t* pixels = TarnAPI::MemoryMap::map(handle);
    if (pixels == nullptr) return false;
    surface->id = id;
    surface->handle = handle;
    surface->pixels = reinterpret_cast<uint32_t*>(pixels);
    surface->outerWidth = WindowFrame::outerWidth(clientWidth);
    surface->outerHeight = WindowFrame::outerHeight(clientHeight);
    return true;
}

// The window event a kernel message carries, if it is one.
bool toEvent(const MessageInfo& m, WindowEvent* event) {
    if (m.from != 0) return false;  // only the kernel reports window events
    // The event is written to before the code is checked, so its contents mean something only when
    // the result is true.
    event->window = m.arg1;
    event->x = 0;
    event->y = 0;
    event->button = 0;
    switch (m.code) {
        case MSG_WINDOW_CLOSE:
            event->kind = WindowEvent::Close;
            return true;
        case MSG_WINDOW_MOUSE_DOWN:
        case MSG_WINDOW_MOUSE_UP:
        case MSG_WINDOW_MOUSE_MOVE:
            event->kind = m.code == MSG_WINDOW_MOUSE_DOWN ? WindowEvent::MouseDown
                          : m.code == MSG_WINDOW_MOUSE_UP ? WindowEvent::MouseUp
                                                          : WindowEvent::MouseMove;
            // Both coordinates travel packed in arg2, and the button comes in arg3.
            event->x = tarnhost_event_x(m.arg2);
            event->y = tarnhost_event_y(m.arg2);
            event->button = static_cast<int>(m.arg3);
            return true;
        case MSG_WINDOW_MOVED:
            event->kind = WindowEvent::Moved;
            event->x = tarnhost_event_x(m.arg2);
            event->y = tarnhost_event_y(m.arg2);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool HostedWindowBackend::create(int x, int y, int clientWidth, int clientHeight, const char* caption,
                                 WindowSurface* surface) {
    uint32_t id = 0;
    uint32_t handle = 0;
    if (tarnhost_window_create(x, y, clientWidth, clientHeight, caption, &id, &handle) != 0) return false;
    if (!mapSurface(id, handle, clientWidth, clientHeight, surface)) {
        // Without its pixels the window is of no use, and the caller gets no id to destroy it
        // with, so it is taken back here.
        tarnhost_window_destroy(id);
        return false;
    }
    return true;
}

bool HostedWindowBackend::resize(WindowSurface* surface, int clientWidth, int clientHeight) {
    uint32_t handle = 0;
    if (tarnhost_window_resize(surface->id, clientWidth, clientHeight, &handle) != 0) return false;
    // The old mapping is dropped only after the kernel has accepted the new size. If it refuses,
    // the surface stays usable at its old size.
    TarnAPI::MemoryMap::unmap(surface->handle);
    if (!mapSurface(surface->id, handle, clientWidth, clientHeight, surface)) {
        surface->pixels = nullptr;
        return false;
    }
    return true;
}

// A handle of 0 means nothing is mapped. Clearing it keeps a second call from unmapping the same
// memory again.
void HostedWindowBackend::destroy(WindowSurface* surface) {
    if (surface->handle != 0) TarnAPI::MemoryMap::unmap(surface->handle);
    tarnhost_window_destroy(surface->id);
    surface->pixels = nullptr;
    surface->handle = 0;
}

void HostedWindowBackend::setCaption(uint32_t window, const char* caption) {
    tarnhost_window_set_caption(window, caption);
}

void HostedWindowBackend::move(uint32_t window, int x, int y) { tarnhost_window_move(window, x, y); }

void HostedWindowBackend::show(uint32_t window, bool visible) { tarnhost_window_show(window, visible ? 1 : 0); }

bool HostedWindowBackend::present(uint32_t window) {
    // Starts at 0, so the window counts as not paced unless the call says otherwise.
    int paced = 0;
    tarnhost_window_present(window, &paced);
    return paced != 0;
}

bool HostedWindowBackend::waitEvent(WindowEvent* event, int timeoutMs) {
    // Messages that are not window events are dropped: a toolkit program
    // talks to no one else.
    const uint64_t deadline = timeoutMs > 0 ? tarnhost_now_ms() + static_cast<uint64_t>(timeoutMs) : 0;
    // The first wait uses the whole timeout. A timeout of 0 or less is passed on unchanged in
    // every round, and the deadline is then not used.
    int wait = timeoutMs;
    for (;;) {
        MessageInfo m;
        if (tarnhost_receive_timeout(&m, wait) != 0) return false;
        if (toEvent(m, event)) return true;
        if (timeoutMs > 0) {
            const uint64_t now = tarnhost_now_ms();
            if (now >= deadline) return false;
            // Only the remaining time is waited for, or a stream of dropped messages could stretch
            // the timeout without end. With a timeout of 100 begun at 1000, a message dropped at
            // 1030 leaves 70.
            wait = static_cast<int>(deadline - now);
        }
    }
}

uint64_t HostedWindowBackend::nowMs() { return tarnhost_now_ms(); }

// The caller owns the result; FormsRuntime deletes it at shutdown or when another backend is
// installed.
WindowBackend* makeDefaultWindowBackend() { return new HostedWindowBackend(); }

}  // namespace forms
}  // namespace tarn
