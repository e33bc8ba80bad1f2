/*
 * Keeps the windows in stacking order and turns pointer input into events for their owners.
 * Windows live in slots_, where id 0 marks a free slot; stack_ points to the used slots from
 * bottom to top, so restacking never moves a Window. Pixels go from the surface to the front image
 * in present(), and only the front is hit-tested and handed out by images(). pointer() serves a
 * drag first, then a capture, then the window under the pointer; dragging_ and captured_ hold
 * window ids, 0 for none.
 */
#include "kernel_core/window_manager.h"

#include "machine/tarnapi/hosted_windows.h"

namespace tarn {
namespace core {

namespace F = WindowFrame;

namespace {

// The surface covers the whole outer frame, not just the client area, at 4 bytes a pixel.
size_t surfaceBytes(int clientWidth, int clientHeight) {
    return static_cast<size_t>(F::outerWidth(clientWidth)) * static_cast<size_t>(F::outerHeight(clientHeight)) * 4;
}

// Copies at most capacity - 1 bytes of text, not cutting a UTF-8 character.
void copyCaption(char* out, size_t capacity, const char* text, size_t length) {
    if (text == nullptr) length = 0;
    size_t n = length < capacity - 1 ? length : capacity - 1;
    // text[n] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut lies
    // inside a character, so it moves back: for bytes 61 C3 A9 and capacity 3, n goes from 2 to 1
    // and only "a" is kept.
    if (n < length)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    for (size_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

void copyPixels(uint32_t* dst, const uint32_t* src, size_t bytes) {
    for (size_t i = 0; i < bytes / 4; ++i) dst[i] = src[i];
}

}  // namespace

int Window::outerWidth() const { return F::outerWidth(clientWidth); }
int Window::outerHeight() const { return F::outerHeight(clientHeight); }

bool WindowManager::validClientSize(int w, int h) {
    return w >= 1 && h >= 1 && w <= F::kMaxClientWidth && h <= F::kMaxClientHeight;
}

Window* WindowManager::create(uint32_t owner, int x, int y, int w, int h, const char* caption, size_t captionLength) {
    if (!validClientSize(w, h) || count_ >= kMaxWindows) return nullptr;
    size_t owned = 0;
    for (size_t i = 0; i < count_; ++i) owned += stack_[i]->owner == owner;
    if (owned >= kMaxWindowsPerOwner) return nullptr;
    Window* win = nullptr;
    for (Window& s : slots_)
        if (s.id == 0) {
            win = &s;
            break;
        }
    if (win == nullptr) return nullptr;
    WindowPixels surface;
    // Allocated before the slot is written, so a failure leaves the slot free and the stack
    // unchanged.
    if (!memory_->allocateSurface(owner, surfaceBytes(w, h), surface)) return nullptr;
    *win = Window{};
    win->id = nextId_++;
    // When the counter wraps it skips 0, which marks a free slot and which find() refuses.
    if (nextId_ == 0) nextId_ = 1;
    win->owner = owner;
    win->x = x;
    win->y = y;
    win->clientWidth = w;
    win->clientHeight = h;
    copyCaption(win->caption, sizeof win->caption, caption, captionLength);
    win->surface = surface;
    stack_[count_++] = win;
    events_->windowsChanged();
    return win;
}

Window* WindowManager::find(uint32_t id) {
    if (id == 0) return nullptr;
    for (size_t i = 0; i < count_; ++i)
        if (stack_[i]->id == id) return stack_[i];
    return nullptr;
}

const Window* WindowManager::find(uint32_t id) const { return const_cast<WindowManager*>(this)->find(id); }

bool WindowManager::resize(Window& w, int clientWidth, int clientHeight) {
    if (!validClientSize(clientWidth, clientHeight)) return false;
    WindowPixels surface;
    if (!memory_->allocateSurface(w.owner, surfaceBytes(clientWidth, clientHeight), surface)) return false;
    // The old surface goes only once the new one exists, so a failed resize leaves the window as
    // it was, but both need memory for a moment. The front image keeps its old size until the next
    // present().
    memory_->releaseSurface(w.surface);
    w.surface = surface;
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    events_->windowsChanged();
    return true;
}

bool WindowManager::present(Window& w) {
    const int ow = w.outerWidth(), oh = w.outerHeight();
    const size_t bytes = static_cast<size_t>(ow) * static_cast<size_t>(oh) * 4;
    if (!w.presented() || w.frontWidth != ow || w.frontHeight != oh) {
        WindowPixels front;
        if (!memory_->allocateFront(bytes, front)) return false;
        if (w.presented()) memory_->releaseFront(w.front);
        w.front = front;
        w.frontWidth = ow;
        w.frontHeight = oh;
    }
    // Bounded by the smaller of the two buffers, so the copy neither reads past the surface nor
    // writes past the front.
    const size_t from = w.surface.bytes < bytes ? w.surface.bytes : bytes;
    copyPixels(w.front.pixels, w.surface.pixels, from);
    ++w.presentCount;
    events_->windowsChanged();
    return true;
}

void WindowManager::move(Window& w, int x, int y) {
    w.x = x;
    w.y = y;
    events_->windowsChanged();
}

void WindowManager::show(Window& w, bool visible) {
    w.visible = visible;
    // pointer() looks at drag and capture before visibility, so a hidden window would go on
    // getting the mouse if these stayed set.
    if (!visible && captured_ == w.id) captured_ = 0;
    if (!visible && dragging_ == w.id) dragging_ = 0;
    events_->windowsChanged();
}

void WindowManager::setCaption(Window& w, const char* caption, size_t length) {
    copyCaption(w.caption, sizeof w.caption, caption, length);
    events_->windowsChanged();
}

void WindowManager::remove(size_t index) {
    Window& w = *stack_[index];
    // Compared before the slot is reset below, which clears the id. The callers send
    // windowsChanged() themselves, so removing several windows reports one change.
    if (captured_ == w.id) captured_ = 0;
    if (dragging_ == w.id) dragging_ = 0;
    memory_->releaseSurface(w.surface);
    if (w.presented()) memory_->releaseFront(w.front);
    w = Window{};
    for (size_t i = index; i + 1 < count_; ++i) stack_[i] = stack_[i + 1];
    stack_[--count_] = nullptr;
}

bool WindowManager::destroy(uint32_t id) {
    for (size_t i = 0; i < count_; ++i) {
        if (id == 0 || stack_[i]->id != id) continue;
        remove(i);
        events_->windowsChanged();
        return true;
    }
    return false;
}

size_t WindowManager::destroyOwnedBy(uint32_t owner) {
    size_t removed = 0;
    // Runs from the top down: remove() closes the gap by shifting the windows above, which have
    // been visited already, so none is skipped.
    for (size_t i = count_; i-- > 0;)
        if (stack_[i]->owner == owner) {
            remove(i);
            ++removed;
        }
    if (removed > 0) events_->windowsChanged();
    return removed;
}

bool WindowManager::requestClose(uint32_t id) {
    Window* w = find(id);
    if (w == nullptr) return false;
    // Only asks the owner; the window stays until destroy() or destroyOwnedBy() is called.
    events_->windowEvent(w->owner, MSG_WINDOW_CLOSE, w->id, 0, 0);
    return true;
}

Window* WindowManager::topmostAt(int x, int y) {
    for (size_t i = count_; i-- > 0;) {
        Window& w = *stack_[i];
        if (!w.visible || !w.presented()) continue;
        if (x >= w.x && y >= w.y && x < w.x + w.frontWidth && y < w.y + w.frontHeight) return &w;
    }
    return nullptr;
}

void WindowManager::raise(Window& w) {
    size_t i = 0;
    while (i < count_ && stack_[i] != &w) ++i;
    // True for a window already on top and for one not in the stack; neither changes anything.
    if (i + 1 >= count_) return;
    for (; i + 1 < count_; ++i) stack_[i] = stack_[i + 1];
    stack_[count_ - 1] = &w;
    events_->windowsChanged();
}

void WindowManager::clientEvent(Window& w, uint32_t code, int x, int y, int button) {
    // Screen coordinates become client ones. During a capture the pointer may be left of or above
    // the client area, which makes them negative.
    events_->windowEvent(w.owner, code, w.id, tarnhost_pack_xy(x - w.x - F::clientLeft(), y - w.y - F::clientTop()),
                         static_cast<uint32_t>(button));
}

void WindowManager::pointer(int x, int y, int button, PointerAction action) {
    if (dragging_ != 0) {
        Window* w = find(dragging_);
        if (w == nullptr) {
            dragging_ = 0;
        } else {
            // The offset stored at the press keeps the same point of the frame under the pointer:
            // a window at (100, 50) pressed at (110, 55) stores (10, 5), and a pointer at (200,
            // 80) puts it at (190, 75). The release moves it one last time; a further press is
            // swallowed.
            if (action != PointerAction::Down) {
                move(*w, x - dragDx_, y - dragDy_);
                events_->windowEvent(w->owner, MSG_WINDOW_MOVED, w->id, tarnhost_pack_xy(w->x, w->y), 0);
            }
            if (action == PointerAction::Up) dragging_ = 0;
            return;
        }
    }
    if (captured_ != 0) {
        Window* w = find(captured_);
        if (w == nullptr) {
            captured_ = 0;
        } else {
            // The captured window gets the event wherever the pointer is, so a press in its client
            // area is matched by a release. Moves report the button that began the capture, and
            // the release of any button ends it.
            clientEvent(*w,
                        action == PointerAction::Up     ? MSG_WINDOW_MOUSE_UP
                        : action == PointerAction::Down ? MSG_WINDOW_MOUSE_DOWN
                                                        : MSG_WINDOW_MOUSE_MOVE,
                        x, y, action == PointerAction::Move ? capturedButton_ : button);
            if (action == PointerAction::Up) captured_ = 0;
            return;
        }
    }
    Window* w = topmostAt(x, y);
    if (w == nullptr) return;
    const int sx = x - w->x, sy = y - w->y;  // inside the surface
    if (action == PointerAction::Down) {
        // Only the stack order changes, so w, sx and sy stay valid for the tests below.
        raise(*w);
        if (F::inCloseBox(w->clientWidth, sx, sy)) {
            events_->windowEvent(w->owner, MSG_WINDOW_CLOSE, w->id, 0, 0);
        } else if (F::inCaption(w->clientWidth, sx, sy)) {
            dragging_ = w->id;
            dragDx_ = sx;
            dragDy_ = sy;
        } else if (F::inClient(w->clientWidth, w->clientHeight, sx, sy)) {
            captured_ = w->id;
            capturedButton_ = button;
            clientEvent(*w, MSG_WINDOW_MOUSE_DOWN, x, y, button);
        }
        return;
    }
    if (F::inClient(w->clientWidth, w->clientHeight, sx, sy))
        clientEvent(*w, action == PointerAction::Up ? MSG_WINDOW_MOUSE_UP : MSG_WINDOW_MOUSE_MOVE, x, y, button);
}

size_t WindowManager::images(WindowImage* out, size_t capacity) const {
    size_t n = 0;
    // Goes from bottom to top, the order compose() draws in; if out is too small, the topmost
    // windows are the ones left out. The pixel pointers are borrowed from the front images, so
    // they hold only until one is released.
    for (size_t i = 0; i < count_ && n < capacity; ++i) {
        const Window& w = *stack_[i];
        if (!w.visible || !w.presented()) continue;
        out[n++] = WindowImage{w.x, w.y, w.frontWidth, w.frontHeight, w.front.pixels};
    }
    return n;
}

}  // namespace core
}  // namespace tarn
