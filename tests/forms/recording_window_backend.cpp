/*
 * Keeps windows as records in a map and events in a queue ordered by time. Creating or resizing a
 * window hands the caller a pointer into that window's pixel vector; present copies those pixels
 * into the history that tests read later. Waiting takes due events from the queue and moves the
 * virtual clock, so the timing of a test depends on its script alone.
 */
#include "tests/forms/recording_window_backend.h"

#include "machine/tarnapi/window_frame.h"

namespace Frame = tarn::WindowFrame;
using tarn::forms::WindowEvent;
using tarn::forms::WindowSurface;

int RecordedWindow::outerWidth() const { return Frame::outerWidth(clientWidth); }
int RecordedWindow::outerHeight() const { return Frame::outerHeight(clientHeight); }

uint32_t RecordedWindow::shownClientPixel(int cx, int cy) const {
    if (presents.empty()) return 0;
    // Pictures hold the whole outer frame, so the client offset is added before indexing. The row
    // length comes from the current size, which must be the size at the last present.
    return presents.back()[static_cast<size_t>((Frame::clientTop() + cy) * outerWidth() + Frame::clientLeft() + cx)];
}

bool RecordingWindowBackend::create(int x, int y, int clientWidth, int clientHeight, const char* caption,
                                    WindowSurface* surface) {
    // A refused size returns before an id is taken, so the first window created gets id 1.
    if (clientWidth < 1 || clientHeight < 1) return false;
    const uint32_t id = nextId++;
    RecordedWindow& w = windows[id];
    w.x = x;
    w.y = y;
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    w.caption = caption ? caption : "";
    w.surface.assign(static_cast<size_t>(w.outerWidth() * w.outerHeight()), 0);
    surface->id = id;
    // The record keeps ownership of the pixels. Map entries stay in place when others are added,
    // so the pointer holds until a resize.
    surface->pixels = w.surface.data();
    surface->outerWidth = w.outerWidth();
    surface->outerHeight = w.outerHeight();
    return true;
}

bool RecordingWindowBackend::resize(WindowSurface* surface, int clientWidth, int clientHeight) {
    RecordedWindow& w = windows[surface->id];
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    // This clears the picture and may move the storage, so the pointer must be handed out again.
    w.surface.assign(static_cast<size_t>(w.outerWidth() * w.outerHeight()), 0);
    surface->pixels = w.surface.data();
    surface->outerWidth = w.outerWidth();
    surface->outerHeight = w.outerHeight();
    return true;
}

void RecordingWindowBackend::destroy(WindowSurface* surface) {
    // The record stays in the map so that tests can still read its presents after the close.
    windows[surface->id].destroyed = true;
    windows[surface->id].visible = false;
    surface->pixels = nullptr;
}

void RecordingWindowBackend::setCaption(uint32_t window, const char* caption) { windows[window].caption = caption; }

void RecordingWindowBackend::move(uint32_t window, int x, int y) {
    windows[window].x = x;
    windows[window].y = y;
}

void RecordingWindowBackend::show(uint32_t window, bool visible) { windows[window].visible = visible; }

bool RecordingWindowBackend::present(uint32_t window) {
    RecordedWindow& w = windows[window];
    // The copy is stored before the callback runs, so the callback's count includes this present.
    w.presents.push_back(w.surface);
    if (!w.visible) ++w.presentsWhileHidden;
    if (onPresent) onPresent(window, w.presents.size());
    return pacesPresents;
}

bool RecordingWindowBackend::waitEvent(WindowEvent* event, int timeoutMs) {
    // With the clock at 1000 and a timeout of 50, an event at 1040 is delivered and sets the clock
    // to 1040. One at 1060 stays queued and the clock ends at 1050.
    if (!script_.empty() && (timeoutMs < 0 || script_.front().at <= now + static_cast<uint64_t>(timeoutMs))) {
        // An event scripted for a past time must not turn the clock back.
        if (script_.front().at > now) now = script_.front().at;
        *event = script_.front().event;
        script_.pop_front();
        return true;
    }
    if (timeoutMs < 0) {
        ++waitsWithoutLimit;
        // Nothing would ever come: close every window so that the loop ends.
        for (auto& entry : windows)
            if (!entry.second.destroyed) script(now, WindowEvent::Close, entry.first);
        // This wait still reports no event; the closes just queued arrive with the following
        // waits.
        return false;
    }
    now += static_cast<uint64_t>(timeoutMs);
    return false;
}

void RecordingWindowBackend::script(uint64_t atMs, WindowEvent::Kind kind, uint32_t window, int x, int y, int button) {
    Scripted s;
    s.at = atMs;
    s.event.kind = kind;
    s.event.window = window;
    s.event.x = x;
    s.event.y = y;
    s.event.button = button;
    // Kept in time order.
    auto it = script_.begin();
    while (it != script_.end() && it->at <= atMs) ++it;
    // The search passes entries with an equal time, so events scripted for the same moment keep
    // the order they were scripted in.
    script_.insert(it, s);
}
