// The kernel's side of the windows, on the core's window manager: programs'
// window requests, the memory for surfaces and front images, presents paced
// by the screen's refresh, and the composed screen.
#include <time.h>

#include "machine/kernel/compositor.h"
#include "machine/kernel/kernel.h"

namespace tarn {

namespace {

uint64_t steadyMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

core::PointerAction corePointerAction(PointerAction action) {
    switch (action) {
    case PointerAction::Down: return core::PointerAction::Down;
    case PointerAction::Up: return core::PointerAction::Up;
    default: return core::PointerAction::Move;
    }
}

}  // namespace

void Kernel::windowRequest(Process& p, const proto::Request& r, const std::string& text) {
    if (r.op == proto::OpWindowCreate) {
        core::Window* w = windows_.create(p.thread, static_cast<int32_t>(r.a[0]), static_cast<int32_t>(r.a[1]),
                                          static_cast<int32_t>(r.a[2]), static_cast<int32_t>(r.a[3]), text.data(),
                                          text.size());
        if (w == nullptr) return answer(p, 1);
        return answer(p, 0, w->id, w->surface.handle);
    }
    core::Window* w = windows_.find(r.a[0]);
    if (w == nullptr || w->owner != p.thread) return answer(p, 1);
    switch (r.op) {
    case proto::OpWindowCaption: windows_.setCaption(*w, text.data(), text.size()); return answer(p, 0);
    case proto::OpWindowMove:
        windows_.move(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]));
        return answer(p, 0);
    case proto::OpWindowResize:
        if (!windows_.resize(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]))) return answer(p, 1);
        return answer(p, 0, w->surface.handle);
    case proto::OpWindowShow: windows_.show(*w, r.a[1] != 0); return answer(p, 0);
    case proto::OpWindowPresent:
        // The frame is taken now; the caller goes on at the next refresh
        // (v0 = 1 tells the toolkit that the screen paces its presents).
        if (!windows_.present(*w)) return answer(p, 1);
        trace_.presented(p.thread, w->id);
        if (options_.present == "immediate") return answer(p, 0);
        return awaitRefresh(p);
    case proto::OpWindowDestroy: windows_.destroy(w->id); return answer(p, 0);
    default: return malformed(p, "an unknown request");
    }
}

void Kernel::awaitRefresh(Process& p) {
    const uint64_t now = steadyMicros();
    bool armed = false;
    if (!presentClock_.wait(p.thread, now, &armed)) return answer(p, 0, 1);  // too many wait: go on at once
    p.presentPending = true;
    if (armed) presentTimer_ = loop_.addTimer(presentClock_.msToDeadline(now), [this] { screenRefresh(); });
}

void Kernel::screenRefresh() {
    presentTimer_ = 0;
    // The refresh is answered only once the clock's deadline has come, never
    // before it: a program answered early presents again before the boundary
    // and gets a second answer in the same refresh. The timer is set to fire
    // at the deadline; should it fire before, it is armed for the rest.
    const uint64_t now = steadyMicros();
    uint32_t waiters[core::PresentClock::kMaxWaiters];
    const size_t count = presentClock_.tick(now, waiters);
    if (count == 0 && presentClock_.armed()) {
        presentTimer_ = loop_.addTimer(presentClock_.msToDeadline(now), [this] { screenRefresh(); });
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Process* p = find(waiters[i]);
        if (!alive(p) || !p->presentPending) continue;
        p->presentPending = false;
        answer(*p, 0, 1);
    }
}

bool Kernel::allocateSurface(uint32_t owner, size_t bytes, core::WindowPixels& out) {
    auto memory = std::make_shared<SharedRegion>("tarn-window-surface", bytes);
    if (!memory->valid()) return false;
    out.pixels = reinterpret_cast<uint32_t*>(memory->memory());
    out.bytes = bytes;
    out.handle = regions_.add(std::move(memory), owner, true);
    return true;
}

void Kernel::releaseSurface(const core::WindowPixels& surface) { regions_.drop(surface.handle); }

bool Kernel::allocateFront(size_t bytes, core::WindowPixels& out) {
    auto memory = std::make_unique<SharedRegion>("tarn-window-front", bytes);
    if (!memory->valid()) return false;
    out.pixels = reinterpret_cast<uint32_t*>(memory->memory());
    out.bytes = bytes;
    out.handle = nextFront_++;
    if (nextFront_ == 0) nextFront_ = 1;
    fronts_[out.handle] = std::move(memory);
    return true;
}

void Kernel::releaseFront(const core::WindowPixels& front) { fronts_.erase(front.handle); }

void Kernel::windowEvent(uint32_t owner, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3) {
    MessageInfo m{};
    m.code = code;
    m.arg1 = arg1;
    m.arg2 = arg2;
    m.arg3 = arg3;
    deliver(owner, m, kKernelThread);
}

std::vector<WindowView> Kernel::windows() const {
    std::vector<WindowView> out;
    for (const core::Window* w : windows_.stack()) {
        auto front = w->presented() ? fronts_.find(w->front.handle) : fronts_.end();
        WindowView v;
        v.id = w->id;
        v.owner = w->owner;
        v.x = w->x;
        v.y = w->y;
        v.clientWidth = w->clientWidth;
        v.clientHeight = w->clientHeight;
        v.outerWidth = w->presented() ? w->frontWidth : w->outerWidth();
        v.outerHeight = w->presented() ? w->frontHeight : w->outerHeight();
        v.caption = w->caption;
        v.visible = w->visible;
        v.presented = w->presented();
        v.frontMemfd = front != fronts_.end() ? front->second->fd() : -1;
        v.front = w->front.pixels;
        v.presentCount = w->presentCount;
        out.push_back(v);
    }
    return out;
}

void Kernel::composeScreen(std::vector<uint8_t>& rgb) const {
    core::WindowImage images[core::WindowManager::kMaxWindows];
    const size_t count = windows_.images(images, core::WindowManager::kMaxWindows);
    const core::FramebufferImage fb{framebuffer_ ? framebuffer_->memory() : nullptr, kScreenWidth, kScreenHeight,
                                    options_.bpp};
    rgb.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
    core::compose(fb, images, count, rgb.data());
}

void Kernel::pointerEvent(int x, int y, int button, PointerAction action) {
    windows_.pointer(x, y, button, corePointerAction(action));
}

}  // namespace tarn
