// The window system of a process that has none: windows cannot be made and
// no event ever comes, so forms stay off screen. Its clock is the time it
// has been asked to wait, so timers still come due in order.
#pragma once

#include "forms/window_backend.h"

namespace tarn {
namespace forms {

class NullWindowBackend : public WindowBackend {
public:
    bool create(int, int, int, int, const char*, WindowSurface*) override { return false; }
    bool resize(WindowSurface*, int, int) override { return false; }
    void destroy(WindowSurface*) override {}
    void setCaption(uint32_t, const char*) override {}
    void move(uint32_t, int, int) override {}
    void show(uint32_t, bool) override {}
    bool present(uint32_t) override { return false; }
    bool waitEvent(WindowEvent*, int timeoutMs) override {
        if (timeoutMs > 0) waited_ += static_cast<uint64_t>(timeoutMs);
        return false;
    }
    uint64_t nowMs() override { return waited_; }

private:
    uint64_t waited_ = 0;
};

}  // namespace forms
}  // namespace tarn
