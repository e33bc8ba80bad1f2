// The window system of a process that has none: windows cannot be made and
// no event ever comes, so forms stay off screen.
#pragma once

#include <chrono>
#include <thread>

#include "machine/forms/window_backend.h"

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
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    uint64_t nowMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

}  // namespace forms
}  // namespace tarn
