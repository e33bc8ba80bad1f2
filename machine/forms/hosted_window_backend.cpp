#include "machine/forms/hosted_window_backend.h"

#include "platform/hosted_api.h"
#include "machine/tarnapi/hosted_windows.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/memory_map.h"

namespace tarn {
namespace forms {

namespace {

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

}  // namespace

bool HostedWindowBackend::create(int x, int y, int clientWidth, int clientHeight, const char* caption,
                                 WindowSurface* surface) {
    uint32_t id = 0;
    uint32_t handle = 0;
    if (tarnhost_window_create(x, y, clientWidth, clientHeight, caption, &id, &handle) != 0) return false;
    if (!mapSurface(id, handle, clientWidth, clientHeight, surface)) {
        tarnhost_window_destroy(id);
        return false;
    }
    return true;
}

bool HostedWindowBackend::resize(WindowSurface* surface, int clientWidth, int clientHeight) {
    uint32_t handle = 0;
    if (tarnhost_window_resize(surface->id, clientWidth, clientHeight, &handle) != 0) return false;
    TarnAPI::MemoryMap::unmap(surface->handle);
    if (!mapSurface(surface->id, handle, clientWidth, clientHeight, surface)) {
        surface->pixels = nullptr;
        return false;
    }
    return true;
}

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
    int paced = 0;
    tarnhost_window_present(window, &paced);
    return paced != 0;
}

WindowBackend* makeDefaultWindowBackend() { return new HostedWindowBackend(); }

}  // namespace forms
}  // namespace tarn
