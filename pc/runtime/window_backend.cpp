// The PC kernel's windows for the GUI toolkit: the SYS_WINDOW_* calls, with
// the surface mapped into this program by the kernel itself, and window
// events as kernel messages (shared with the Tarn machine's back end).
#include <string.h>

#include "forms/message_window_backend.h"
#include "machine/tarnapi/window_frame.h"
#include "pc/runtime/system_call.h"

namespace tarn {
namespace forms {

namespace {

using tarn_pc::pointerArgument;
using tarn_pc::systemCall;

// Copies the outcome of a successful create or resize out of the request, which the kernel has
// written its answer into. The outer size is worked out here from the client size; handle is 0
// because the kernel maps the pixels itself.
void takeSurface(const tarn_pc::WindowRequest& request, WindowSurface* surface) {
    surface->id = request.window;
    surface->handle = 0;
    surface->pixels = reinterpret_cast<uint32_t*>(request.surface);
    surface->outerWidth = WindowFrame::outerWidth(request.width);
    surface->outerHeight = WindowFrame::outerHeight(request.height);
}

// Has no fields of its own: windows are named by the kernel's id, and the caller holds the
// surface.
class PcWindowBackend : public MessageWindowBackend {
public:
    bool create(int x, int y, int clientWidth, int clientHeight, const char* caption, WindowSurface* surface) override {
        tarn_pc::WindowRequest request{};
        request.x = x;
        request.y = y;
        request.width = clientWidth;
        request.height = clientHeight;
        request.caption = pointerArgument(caption);
        request.captionLength = caption == nullptr ? 0 : static_cast<uint32_t>(strlen(caption));
        // On failure the surface is left as it was.
        if (systemCall(tarn_pc::SYS_WINDOW_CREATE, pointerArgument(&request)) != 0) return false;
        takeSurface(request, surface);
        return true;
    }

    // The pixel pointer is taken anew, so a copy made before a successful resize must not be used
    // afterwards.
    bool resize(WindowSurface* surface, int clientWidth, int clientHeight) override {
        tarn_pc::WindowRequest request{};
        request.window = surface->id;
        request.width = clientWidth;
        request.height = clientHeight;
        if (systemCall(tarn_pc::SYS_WINDOW_RESIZE, pointerArgument(&request)) != 0) return false;
        takeSurface(request, surface);
        return true;
    }

    void destroy(WindowSurface* surface) override {
        systemCall(tarn_pc::SYS_WINDOW_DESTROY, surface->id);
        // Clears the pointer to the window's pixels, which must not be drawn to any more; the id
        // and sizes stay.
        surface->pixels = nullptr;
    }

    void setCaption(uint32_t window, const char* caption) override {
        const uint32_t length = caption == nullptr ? 0 : static_cast<uint32_t>(strlen(caption));
        systemCall(tarn_pc::SYS_WINDOW_CAPTION, window, pointerArgument(caption), length);
    }

    void move(uint32_t window, int x, int y) override {
        // Negative positions travel as two's complement: -5 is passed as 0xFFFFFFFB.
        systemCall(tarn_pc::SYS_WINDOW_MOVE, window, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }

    void show(uint32_t window, bool visible) override { systemCall(tarn_pc::SYS_WINDOW_SHOW, window, visible ? 1 : 0); }

    // The kernel answers a present at the screen's next refresh.
    bool present(uint32_t window) override {
        systemCall(tarn_pc::SYS_WINDOW_PRESENT, window);
        return true;
    }
};

}  // namespace

// Each call makes a new object and keeps no pointer to it, so it belongs to the caller. The result
// is not null: this runtime's plain new ends the program when memory runs out.
WindowBackend* makeDefaultWindowBackend() { return new PcWindowBackend(); }

}  // namespace forms
}  // namespace tarn
