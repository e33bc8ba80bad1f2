#include "forms/message_window_backend.h"

#include "platform/hosted_api.h"
#include "machine/tarnapi/hosted_windows.h"

namespace tarn {
namespace forms {

bool MessageWindowBackend::toEvent(const MessageInfo& m, WindowEvent* event) {
    if (m.from != 0) return false;  // only the kernel reports window events
    event->window = m.arg1;
    event->x = 0;
    event->y = 0;
    event->button = 0;
    switch (m.code) {
    case MSG_WINDOW_CLOSE: event->kind = WindowEvent::Close; return true;
    case MSG_WINDOW_MOUSE_DOWN:
    case MSG_WINDOW_MOUSE_UP:
    case MSG_WINDOW_MOUSE_MOVE:
        event->kind = m.code == MSG_WINDOW_MOUSE_DOWN ? WindowEvent::MouseDown
                      : m.code == MSG_WINDOW_MOUSE_UP ? WindowEvent::MouseUp
                                                      : WindowEvent::MouseMove;
        event->x = tarnhost_event_x(m.arg2);
        event->y = tarnhost_event_y(m.arg2);
        event->button = static_cast<int>(m.arg3);
        return true;
    case MSG_WINDOW_MOVED:
        event->kind = WindowEvent::Moved;
        event->x = tarnhost_event_x(m.arg2);
        event->y = tarnhost_event_y(m.arg2);
        return true;
    default: return false;
    }
}

bool MessageWindowBackend::waitEvent(WindowEvent* event, int timeoutMs) {
    // Messages that are not window events are dropped: a toolkit program
    // talks to no one else.
    const uint64_t deadline = timeoutMs > 0 ? tarnhost_now_ms() + static_cast<uint64_t>(timeoutMs) : 0;
    int wait = timeoutMs;
    for (;;) {
        MessageInfo m;
        if (tarnhost_receive_timeout(&m, wait) != 0) return false;
        if (toEvent(m, event)) return true;
        if (timeoutMs > 0) {
            const uint64_t now = tarnhost_now_ms();
            if (now >= deadline) return false;
            wait = static_cast<int>(deadline - now);
        }
    }
}

uint64_t MessageWindowBackend::nowMs() { return tarnhost_now_ms(); }

}  // namespace forms
}  // namespace tarn
