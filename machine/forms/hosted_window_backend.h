// Windows of the Tarn machine's kernel: hosted window calls, surfaces in
// shared memory, window events as messages from the kernel.
#pragma once

#include "forms/message_window_backend.h"

namespace tarn {
namespace forms {

class HostedWindowBackend : public MessageWindowBackend {
public:
    bool create(int x, int y, int clientWidth, int clientHeight, const char* caption, WindowSurface* surface) override;
    bool resize(WindowSurface* surface, int clientWidth, int clientHeight) override;
    void destroy(WindowSurface* surface) override;
    void setCaption(uint32_t window, const char* caption) override;
    void move(uint32_t window, int x, int y) override;
    void show(uint32_t window, bool visible) override;
    bool present(uint32_t window) override;
};

}  // namespace forms
}  // namespace tarn
