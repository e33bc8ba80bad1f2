// The kernel's side of the windows: programs' window requests, presents
// paced by the screen's refresh, and the composed screen.
#include "machine/kernel/compositor.h"
#include "machine/kernel/kernel.h"

namespace tarn {

void Kernel::windowRequest(Process& p, const proto::Request& r, const std::string& text) {
    if (r.op == proto::OpWindowCreate) {
        Window* w = windows_.create(p.thread, static_cast<int32_t>(r.a[0]), static_cast<int32_t>(r.a[1]),
                                    static_cast<int32_t>(r.a[2]), static_cast<int32_t>(r.a[3]), text);
        if (w == nullptr) return answer(p, 1);
        w->surfaceHandle = regions_.add(w->surface, p.thread, true);
        return answer(p, 0, w->id, w->surfaceHandle);
    }
    Window* w = windows_.find(r.a[0]);
    if (w == nullptr || w->owner != p.thread) return answer(p, 1);
    switch (r.op) {
    case proto::OpWindowCaption: windows_.setCaption(*w, text); return answer(p, 0);
    case proto::OpWindowMove:
        windows_.move(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]));
        return answer(p, 0);
    case proto::OpWindowResize: {
        uint32_t old = 0;
        if (!windows_.resize(*w, static_cast<int32_t>(r.a[1]), static_cast<int32_t>(r.a[2]), &old))
            return answer(p, 1);
        regions_.drop(old);
        w->surfaceHandle = regions_.add(w->surface, p.thread, true);
        return answer(p, 0, w->surfaceHandle);
    }
    case proto::OpWindowShow: windows_.show(*w, r.a[1] != 0); return answer(p, 0);
    case proto::OpWindowPresent:
        // The frame is taken now; the caller goes on at the next refresh
        // (v0 = 1 tells the toolkit that the screen paces its presents).
        if (!windows_.present(*w)) return answer(p, 1);
        if (options_.present == "immediate") return answer(p, 0);
        p.presentPending = true;
        presentWaiters_.push_back(p.thread);
        screenClock_.wantTick();
        return;
    case proto::OpWindowDestroy: {
        uint32_t handle = 0;
        windows_.destroy(w->id, &handle);
        regions_.drop(handle);
        return answer(p, 0);
    }
    default: return malformed(p, "an unknown request");
    }
}

void Kernel::screenRefresh() {
    std::vector<uint32_t> waiters;
    waiters.swap(presentWaiters_);
    for (uint32_t thread : waiters) {
        Process* p = find(thread);
        if (!alive(p) || !p->presentPending) continue;
        p->presentPending = false;
        answer(*p, 0, 1);
    }
}

std::vector<WindowView> Kernel::windows() const { return windows_.views(); }

void Kernel::composeScreen(std::vector<uint8_t>& rgb) const {
    FramebufferImage fb{framebuffer_ ? framebuffer_->memory() : nullptr, kScreenWidth, kScreenHeight, options_.bpp};
    std::vector<WindowImage> images;
    for (const auto& w : windows_.stack())
        if (w->visible && w->front)
            images.push_back(WindowImage{w->x, w->y, w->frontWidth, w->frontHeight,
                                         reinterpret_cast<const uint32_t*>(w->front->memory())});
    compose(fb, images, rgb);
}

void Kernel::pointerEvent(int x, int y, int button, PointerAction action) { windows_.pointer(x, y, button, action); }

}  // namespace tarn
