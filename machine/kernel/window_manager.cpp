/*
 * Keeps the windows in stack_, bottom to top, and turns pointer input into events for their
 * owners. Painting goes into a window's surface and present copies it to the front buffer; after a
 * resize, hit testing and the outer sizes in views stay with the old front until the next present.
 * dragging_ and captured_ hold window ids, 0 for none, and send pointer input to one window until
 * a button goes up; hiding or destroying that window clears them. Changes to the windows are
 * reported through changed_.
 */
#include "machine/kernel/window_manager.h"

#include <string.h>

#include <algorithm>

#include "machine/tarnapi/hosted_windows.h"

namespace tarn {

namespace F = WindowFrame;

int Window::outerWidth() const { return F::outerWidth(clientWidth); }
int Window::outerHeight() const { return F::outerHeight(clientHeight); }

WindowManager::WindowManager(EventSink events, std::function<void()> changed)
    : events_(std::move(events)), changed_(std::move(changed)) {}

bool WindowManager::validClientSize(int w, int h) {
    return w >= 1 && h >= 1 && w <= F::kMaxClientWidth && h <= F::kMaxClientHeight;
}

namespace {

std::shared_ptr<SharedRegion> makeSurface(int clientWidth, int clientHeight) {
    // Four bytes for each pixel of the whole outer frame, not of the client area alone; the cast
    // keeps the product from being computed in int.
    const size_t bytes = static_cast<size_t>(F::outerWidth(clientWidth)) * F::outerHeight(clientHeight) * 4;
    auto region = std::make_shared<SharedRegion>("tarn-window-surface", bytes);
    return region->valid() ? region : nullptr;
}

}  // namespace

Window* WindowManager::create(uint32_t owner, int x, int y, int w, int h, const std::string& caption) {
    if (!validClientSize(w, h)) return nullptr;
    size_t owned = 0;
    // Hidden windows count too, so the limit holds for what the owner has, not for what it shows.
    for (const auto& win : stack_) owned += win->owner == owner;
    if (owned >= kMaxWindowsPerOwner) return nullptr;
    auto surface = makeSurface(w, h);
    if (!surface) return nullptr;
    auto win = std::make_unique<Window>();
    win->id = nextId_++;
    win->owner = owner;
    win->x = x;
    win->y = y;
    win->clientWidth = w;
    win->clientHeight = h;
    win->caption = caption;
    win->surface = std::move(surface);
    stack_.push_back(std::move(win));
    changed_();
    return stack_.back().get();
}

Window* WindowManager::find(uint32_t id) {
    for (auto& w : stack_)
        if (w->id == id) return w.get();
    return nullptr;
}

bool WindowManager::resize(Window& w, int clientWidth, int clientHeight, uint32_t* oldHandle) {
    if (!validClientSize(clientWidth, clientHeight)) return false;
    auto surface = makeSurface(clientWidth, clientHeight);
    // The new surface is made before the window is touched, so a failure leaves the old one in
    // use.
    if (!surface) return false;
    if (oldHandle) *oldHandle = w.surfaceHandle;
    w.surface = std::move(surface);
    // The old handle belongs to the replaced surface and goes to the caller through oldHandle.
    w.surfaceHandle = 0;
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    changed_();
    return true;
}

bool WindowManager::present(Window& w) {
    const int ow = w.outerWidth(), oh = w.outerHeight();
    // A front of the right size is reused; the first present and one after a size change make a
    // new one, and a failure there keeps the old front and its size.
    if (!w.front || w.frontWidth != ow || w.frontHeight != oh) {
        auto front = std::make_unique<SharedRegion>("tarn-window-front", static_cast<size_t>(ow) * oh * 4);
        if (!front->valid()) return false;
        w.front = std::move(front);
        w.frontWidth = ow;
        w.frontHeight = oh;
    }
    // Both buffers have the outer size here, four bytes a pixel, so the copy stays within the
    // surface.
    memcpy(w.front->memory(), w.surface->memory(), w.front->size());
    ++w.presentCount;
    changed_();
    return true;
}

void WindowManager::move(Window& w, int x, int y) {
    w.x = x;
    w.y = y;
    changed_();
}

void WindowManager::show(Window& w, bool visible) {
    w.visible = visible;
    // Without this a hidden window would go on receiving the pointer until the button went up.
    if (!visible && captured_ == w.id) captured_ = 0;
    if (!visible && dragging_ == w.id) dragging_ = 0;
    changed_();
}

void WindowManager::setCaption(Window& w, const std::string& caption) {
    w.caption = caption;
    changed_();
}

bool WindowManager::destroy(uint32_t id, uint32_t* handle) {
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
        if ((*it)->id != id) continue;
        if (handle) *handle = (*it)->surfaceHandle;
        if (captured_ == id) captured_ = 0;
        if (dragging_ == id) dragging_ = 0;
        stack_.erase(it);
        changed_();
        return true;
    }
    return false;
}

std::vector<uint32_t> WindowManager::destroyOwnedBy(uint32_t owner) {
    std::vector<uint32_t> ids, handles;
    // The ids are gathered first because destroy erases from stack_, which would break this loop's
    // iterators.
    for (const auto& w : stack_)
        if (w->owner == owner) ids.push_back(w->id);
    for (uint32_t id : ids) {
        uint32_t h = 0;
        destroy(id, &h);
        handles.push_back(h);
    }
    return handles;
}

bool WindowManager::requestClose(uint32_t id) {
    Window* w = find(id);
    if (w == nullptr) return false;
    events_(w->owner, MSG_WINDOW_CLOSE, w->id, 0, 0);
    return true;
}

Window* WindowManager::topmostAt(int x, int y) {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        Window& w = **it;
        // A window with no front has nothing on the screen yet, so the pointer passes through to
        // the one below.
        if (!w.visible || !w.front) continue;
        if (x >= w.x && y >= w.y && x < w.x + w.frontWidth && y < w.y + w.frontHeight) return &w;
    }
    return nullptr;
}

void WindowManager::raise(Window& w) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& p) { return p.get() == &w; });
    if (it == stack_.end() || it + 1 == stack_.end()) return;
    // Moves the owning pointer and not the Window itself, so w and other references to it stay
    // valid.
    auto held = std::move(*it);
    stack_.erase(it);
    stack_.push_back(std::move(held));
    changed_();
}

void WindowManager::clientEvent(Window& w, uint32_t code, int x, int y, int button) {
    events_(w.owner, code, w.id, tarnhost_pack_xy(x - w.x - F::clientLeft(), y - w.y - F::clientTop()),
            static_cast<uint32_t>(button));
}

void WindowManager::pointer(int x, int y, int button, PointerAction action) {
    if (dragging_ != 0) {
        Window* w = find(dragging_);
        if (w == nullptr) {
            dragging_ = 0;
        } else {
            // A press during a drag is swallowed. Grabbed at (110, 55) with its corner at (100,
            // 50), the window has offsets 10 and 5, and a pointer at (210, 75) puts it at (200,
            // 70).
            if (action != PointerAction::Down) {
                move(*w, x - dragDx_, y - dragDy_);
                events_(w->owner, MSG_WINDOW_MOVED, w->id, tarnhost_pack_xy(w->x, w->y), 0);
            }
            if (action == PointerAction::Up) dragging_ = 0;
            return;
        }
    }
    // The captured window gets the pointer wherever it is, so its client coordinates can be
    // negative or beyond the client size. Moves carry the button of the press that began the
    // capture.
    if (captured_ != 0) {
        Window* w = find(captured_);
        if (w == nullptr) {
            captured_ = 0;
        } else {
            clientEvent(*w, action == PointerAction::Up ? MSG_WINDOW_MOUSE_UP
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
        // Raised before the hit is judged, so a press anywhere on the frame brings the window up.
        raise(*w);
        if (F::inCloseBox(w->clientWidth, sx, sy)) {
            events_(w->owner, MSG_WINDOW_CLOSE, w->id, 0, 0);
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

std::vector<WindowView> WindowManager::views() const {
    std::vector<WindowView> out;
    for (const auto& w : stack_) {
        WindowView v;
        v.id = w->id;
        v.owner = w->owner;
        v.x = w->x;
        v.y = w->y;
        v.clientWidth = w->clientWidth;
        v.clientHeight = w->clientHeight;
        // The front may still have the size from before a resize, and a reader of its pixels needs
        // the width that matches them.
        v.outerWidth = w->front ? w->frontWidth : w->outerWidth();
        v.outerHeight = w->front ? w->frontHeight : w->outerHeight();
        v.caption = w->caption;
        v.visible = w->visible;
        v.presented = w->front != nullptr;
        v.frontMemfd = w->front ? w->front->fd() : -1;
        v.front = w->front ? reinterpret_cast<const uint32_t*>(w->front->memory()) : nullptr;
        v.presentCount = w->presentCount;
        out.push_back(v);
    }
    return out;
}

}  // namespace tarn
